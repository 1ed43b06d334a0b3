// The pages of corvanta-gallery: one per control family, each control on live data from
// the main player through TPlayerHooks. Later control families add a page function and one
// AddPage line in TGallery's constructor.
#pragma once
#include <QString>
#include <QTabWidget>
#include <functional>

class QLabel;
class QWidget;
class TAudio;
class TPlayback;
class TPlaylistFr;

namespace gallery {

// What the pages may do to and read from the player.
struct TPlayerHooks {
    std::function<void()> Play, Pause, Stop;
    std::function<void(bool)> SetLoop;
    std::function<void(double)> SetVolume; // 0..100
    std::function<void(double)> SetGain;   // dB
    std::function<qint64()> Position, Length; // ms
    std::function<QString()> FileName;         // the file played
    std::function<QString()> OutputName;       // the output device played on
    std::function<double()> Level;             // the output's peak, 0..1
    std::function<TAudio*()> Audio;            // the audio set-up, for the display threads
    std::function<TPlayback*()> Player;        // the main player, for the cart wall
    std::function<TPlaylistFr*()> PlaylistFrame; // the frame of the list that plays
};

// Pages of the list controls (gallery_lists.cpp).
QWidget* ListsPage(const TPlayerHooks& H);
QWidget* TreePage();
QWidget* StatusPage(const TPlayerHooks& H);
QWidget* TagsPage();
// The tags list the tags page shows: the tests' fixture of this checkout (gallery_tags_file.cpp,
// the one source the build gives a path of the checkout).
const char* TagsFile();

// Page functions kept in files of their own.
QWidget* DisplaysPage(const TPlayerHooks& H);
QWidget* CartsPage(const TPlayerHooks& H);
// The playlist frame over the list that plays (gallery_playlist.cpp).
QWidget* PlaylistPage(const TPlayerHooks& H);
// The folder tree and the notepad (gallery_notes.cpp).
QWidget* FolderNotesPage(const TPlayerHooks& H);
// A one-line caption on a page.
QLabel* Note(QWidget* AParent, const QString& AText, int X, int Y, int W = 640);

class TGallery : public QTabWidget {
    Q_OBJECT
public:
    explicit TGallery(const TPlayerHooks& AHooks, QWidget* AParent = nullptr);

    // Adds a page under a file-name-safe name (the PNG's name in a render).
    void AddPage(const QString& AName, const QString& ATitle, QWidget* APage);
    // Shows each page in turn and writes DIR/<name>.png at the page's size, printing
    // "page <name> <w>x<h>" for each; false with the error when a file cannot be written.
    bool RenderPages(const QString& ADir, QString& AError);

private:
    TPlayerHooks FHooks;
    QStringList FNames;
};

} // namespace gallery
