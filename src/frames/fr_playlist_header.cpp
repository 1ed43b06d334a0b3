#include "fr_playlist_header.h"

TPlaylistHeader::TPlaylistHeader(QWidget* AParent) : QHeaderView(Qt::Horizontal, AParent) {
    setSectionsClickable(true);
    // Every column can be dragged, the first one too.
    setFirstSectionMovable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMouseTracking(true);
}

void TPlaylistHeader::mousePressEvent(QMouseEvent* e) {
    if (OnPress) OnPress();
    QHeaderView::mousePressEvent(e);
}

void TPlaylistHeader::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click on a section border fits the column: a resize of its own.
    if (OnPress) OnPress();
    QHeaderView::mouseDoubleClickEvent(e);
    if (OnRelease) OnRelease();
}

void TPlaylistHeader::mouseReleaseEvent(QMouseEvent* e) {
    QHeaderView::mouseReleaseEvent(e);
    if (OnRelease) OnRelease();
}
