#pragma once

#include <QList>

class QLabel;
class QWidget;

namespace korvane {

// The proportional layout scales where the controls stand, but their captions keep the size
// of their font: at another window size a scaled caption may be too small for its text, cut
// by the window's edge or, for a field label, show part of its value beside the info box.
// These passes run after each layout and mend just that, moving as little as they can.

// Field labels show their name in the strip left of the info box, never their value: each
// label ends before its value begins, and the info box stands right of the longest name.
// Labels are single lines. The prefix's length (name and blanks) is given per label.
void fit_field_labels(const QList<QLabel*>& labels, const QList<int>& prefix_lengths,
                      QWidget& info_box);

// Every other shown caption and button of the content is made as large as its text needs,
// kept inside the content: widened to the right, or moved left where the widget beside it
// (or the content's edge) would be overlapped.
void fit_captions(QWidget& content, const QList<const QWidget*>& skipped);

} // namespace korvane
