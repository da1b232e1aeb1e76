#pragma once

#include "ToolsFixture.h"

#include <QStringList>
#include <QVariant>

namespace korvane::test {

// A register record with every field the grid and the record card show.
struct FullDoc {
    QString title;
    QString number;
    QString addressee;
    QString subject;
    QString issuer;
    QDateTime issued;
    QByteArray body;
    QList<QByteArray> scans; // slots 1 to 5
};
void add_full_document(RecordDatabase& db, const FullDoc& doc);
// Values with the characters that exports and prints get wrong: Chinese, commas, quotes,
// line breaks, an empty value, a date with a time of day.
QList<FullDoc> awkward_docs();

// Makes every print preview print to a PDF file instead of waiting for a human, through the
// same printer and painting the preview uses; counts the previews opened.
void print_previews_to(TestApp& app, const QString& pdf);

// Runs a program of poppler-utils or python3 and returns its standard output; empty, with
// a failed check, when it does not run cleanly.
QByteArray run_tool(const QString& program, const QStringList& arguments);
QString pdf_text(const QString& pdf);  // pdftotext -layout, pages apart by form feeds
int pdf_pages(const QString& pdf);     // pdfinfo's page count
QString pdf_fonts(const QString& pdf); // pdffonts' table
// Whether the texts occur in text in this order; the first missing one otherwise.
QString first_out_of_order(const QString& text, const QStringList& texts);

} // namespace korvane::test
