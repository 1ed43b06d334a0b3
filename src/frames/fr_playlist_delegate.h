// The painter of a playlist frame's cells: each cell is painted whole (row background or
// selection, icon, text or stars or tag chips, grid lines, the row's mark frame) by the
// frame's rules, from the row's item at paint time. Rows have the frame's row height.
#pragma once
#include <QStyledItemDelegate>

class TPlaylistFr;

class TPlaylistDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TPlaylistDelegate(TPlaylistFr* AFrame);

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    // Hints: a cut-off cell's text, and the fixed hints of "Last played" and "Tags".
    bool helpEvent(QHelpEvent* AEvent, QAbstractItemView* AView, const QStyleOptionViewItem& AOption,
                   const QModelIndex& AIndex) override;

private:
    TPlaylistFr* FFrame;
};
