// Gallery page of the playlist frame: the frame over the list the gallery plays, with its
// current row, start times, queue position and marks (a duplicate and a missing file) on live
// data.
#include "fr_playlist.h"
#include "gallery_pages.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gallery {

QWidget* PlaylistPage(const TPlayerHooks& H) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 6, 20, 10);
    auto* caption = new QLabel(QStringLiteral("TPlaylistFr over the playing list: current row, start times, the queue, "
                                              "a duplicate framed red and a missing file framed violet"),
                               page);
    caption->setWordWrap(true);
    layout->addWidget(caption);
    if (TPlaylistFr* frame = H.PlaylistFrame ? H.PlaylistFrame() : nullptr) layout->addWidget(frame, 1);
    return page;
}

} // namespace gallery
