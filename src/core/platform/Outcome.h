#pragma once

#include <QString>

#include <utility>

namespace korvane {

// What a step that can fail gives back: success, or the problem in words for the user
// (naming the file where one is concerned). Steps that also produce something return a
// struct derived from it. The record engine's own service, RecordDatabase, answers true or
// false and keeps the problem in last_error(), as the rest of the program is written to.
class Outcome {
public:
    Outcome() = default; // success
    static Outcome failure(QString problem) {
        Outcome outcome;
        outcome.fail(std::move(problem));
        return outcome;
    }
    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& problem() const { return m_problem; }
    void fail(QString problem) {
        m_failed = true;
        m_problem = std::move(problem);
    }

private:
    bool m_failed = false;
    QString m_problem;
};

} // namespace korvane
