// The track-information strip under the playlists: the six main tags, the track tags and the
// artwork of one playlist item (the focused row of the active playlist, or an item the main
// window names), loaded off the main thread, edited and written back; the artwork changed,
// saved, removed, and shown full size in a borderless pop-up (TCoverViewFrm).
//
// - Every request raises FTagId; only the result of the thread started last fills the frame.
//   At most five tag threads start within 2 s without a start before them; a request beyond
//   that is retried 2 s after the last start, so the strip always ends on the row asked last.
// - The artwork is scaled for the 83 x 83 box off the main thread (aspect kept, smooth); every
//   job raises FImageId and only the answer to the last one is shown.
// - While an edit is pending nothing replaces the fields.
// Main thread only (the threads hand their results over by queued calls).
#pragma once
#include "BaseType.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QGridLayout;
class TTagsList;
class IPlaylistFrame;
class TPlayback;
namespace platform {
class MessageWindow;
class Timer;
} // namespace platform

namespace fr_fileinfo {

// The file the frame shows (read by the tag threads; any thread).
QString GetCurrentFile();
void SetCurrentFile(const QString& AFile);

// What a tag thread reads of a file: the entry (tags, additional information, artwork) and
// the audio text. Replaceable for tests; the default is TagEdit's reader.
struct TTagResult {
    TPlaylistEntry T;
    QString FileInfo;
    QByteArray Picture;
};
using TTagReader = std::function<void(const QString& AFile, TTagResult& AResult)>;
void SetTagReader(TTagReader AReader);

// Tag threads alive (tests).
int LiveTagThreads();

// The audio label's text of a result: "MP3 Stereo 128kbps 44.1kHz  BPM: 120\nPlaycount: 3  Played: ...".
QString AudioText(const QString& AFile, const TPlaylistEntry& T, const QString& AFileInfo);
// The picture scaled into a box of AW x AH (aspect kept, smooth); a null image when the bytes
// are no picture.
QImage ScaleArtwork(const QByteArray& ABytes, int AW, int AH);

} // namespace fr_fileinfo

class TFileInfoFr : public QWidget {
    Q_OBJECT
public:
    explicit TFileInfoFr(QWidget* AOwner = nullptr);
    ~TFileInfoFr() override;

    // The strip for item AIdx of the active playlist (-1: its focused row).
    void UpdateTagEdit(bool Force, int Idx = -1, bool ANoStartTLThrd = false);
    void Initialize();
    // The strip's colour (its fields' background too) and its fields' text colour.
    void SetColor(TColor AColor);
    void SetFieldColor(TColor AColor);
    void UpdateHeight();

    // Where the strip looks: the active playlist frame and the main player (default: the
    // program's transport control's).
    std::function<IPlaylistFrame*()> ActiveFrame;
    std::function<TPlayback*()> MainPlayer;

    bool EditPending() const;
    int TagId() const { return FTagId; }
    int ImageId() const { return FImageId; }
    const QImage& Picture() const { return FPictureBmp; }
    const QByteArray& ImageBytes() const { return FImgStream; }

    void SaveClick();
    void DiscardClick();
    void ChangeArtworkClick();
    void SaveArtworkClick();
    void RemoveArtworkClick();
    void CoverClick();
    void ExtractArtistTitleClick();
    void OpenFileLocationClick();

    QLineEdit *artist = nullptr, *title = nullptr, *album = nullptr, *year = nullptr, *genre = nullptr, *comm = nullptr;
    QLineEdit* lbTagFileName = nullptr;
    TTagsList* TagsList1 = nullptr;
    QLabel* lbAudio = nullptr;
    QToolButton* btSave = nullptr;
    QToolButton* btDiscard = nullptr;
    QWidget* imgCover = nullptr;
    QMenu* pmArtwork = nullptr;
    QMenu* pmFrame = nullptr;
    QGridLayout* GP = nullptr;

    // A tag thread's result (queued from its thread).
    void TagResult(int ATagId, std::shared_ptr<fr_fileinfo::TTagResult> AResult);
    // A scaled picture (queued from the scaling job).
    void PictureResult(int AImageId, QImage AImage);

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void Clear();
    void ShowResult(fr_fileinfo::TTagResult& R);
    void StartTagThread();
    void StartScaling();
    void SetEditPending(bool AValue);
    void FitAudioFont();
    void PaintCover(QPainter& P);
    QString CurrentFile() const;

    QByteArray FImgStream;
    int FImageId = 0;
    int FTagId = 0;
    QImage FPictureBmp;
    int FTrackIdx = -2;
    bool FFilling = false;
    platform::MessageWindow* FWindow = nullptr;
    platform::Timer* FRetry = nullptr;
    std::shared_ptr<struct TFileInfoSink> FSink;
};

// The artwork at full size: a borderless window closed by a click or by losing activation.
class TCoverViewFrm : public QWidget {
    Q_OBJECT
public:
    explicit TCoverViewFrm(const QImage& AGraphic, QWidget* AParent = nullptr);
    ~TCoverViewFrm() override;
    QImage B;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void changeEvent(QEvent* e) override;
};

namespace frm_coverview {
// The window size for a picture of APicture on a work area AWorkHeight high: lowered to the
// work area less 50 when it does not fit, the width following (rounded).
QSize CoverViewSize(const QSize& APicture, int AWorkHeight);
// Opens the pop-up (centred on the main window); ignored within 300 ms after one closed.
void ShowCoverView(const QImage& AGraphic);
// The open pop-up, or nullptr.
TCoverViewFrm* CoverView();
} // namespace frm_coverview
