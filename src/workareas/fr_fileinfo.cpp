/*
 * Shows the tags, artwork and audio text of the playlist row in focus, and lets the user edit and
 * save them. UpdateTagEdit picks the file and stores it in a module-wide variable, a worker thread
 * reads it, and the result returns to the main thread as a queued call that ShowResult puts into
 * the boxes. Artwork takes a second trip through the thread pool to be scaled. Workers reach the
 * frame only through TFileInfoSink, and each result carries a number so that an outdated one is
 * dropped. While an edit is pending, nothing reloads the strip until it is saved or discarded. The
 * end of the code holds the popup that shows the artwork large.
 */
#include "fr_fileinfo.h"

#include "HvControlTypes.h"
#include "HvTagsList.h"
#include "TagEdit.h"
#include "Tagger.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_engines_url.h"
#include "cv_mainplayer.h"
#include "cv_utils_items.h"
#include "cv_utils_macros.h"
#include "cv_utils_settings.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "hv_picture.h"
#include "hv_thread.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_persist.h"
#include "hv_utils_ui.h"
#include "job_hooks.h"
#include "messagewindow.h"
#include "timer.h"
#include "TrackListBase.h"
#include "ui_service.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <mutex>

// The way back from the worker threads: the frame clears it when it goes.
struct TFileInfoSink {
    // Held by a worker while it tests Frame and queues its call, and by the frame's destructor
    // while it clears Frame, so the frame cannot go between the test and the call.
    std::mutex Lock;
    TFileInfoFr* Frame = nullptr;
};

namespace fr_fileinfo {
namespace {

constexpr int kBox = 83;          // the picture box, 96-DPI pixels
constexpr int kMaxThreads = 5;    // tag threads started within ...
constexpr qint64 kWindowMs = 2000; // ... this time without a start before them
// The frame posts this to its own FWindow, so scaling starts from the message loop after
// ShowResult has returned.
constexpr quint32 WM_SCALE_ARTWORK = 0x8001;

// Guards g_currentFile alone, which the tag threads read. g_lastLoaded and g_editPending have no
// lock because only the frame's methods touch them, on the main thread.
std::mutex g_fileLock;
QString g_currentFile;
QString g_lastLoaded;
bool g_editPending = false;
// This count can go below zero: a thread that outlives the window still subtracts itself after
// StartTagThread has set the count to 0. StartTagThread treats a negative value as 0.
std::atomic<int> g_live{0};    // the limiter's count (reset when the window has passed)
std::atomic<int> g_running{0}; // threads that exist
std::atomic<qint64> g_lastStart{0};

// The file's tags, additional information and artwork, and its audio text.
void DefaultTagReader(const QString& AFile, TTagResult& R) {
    // Runs on a worker thread. An exception ends here and empties the audio text, and whatever R
    // had received before it is still shown.
    try {
        TagEdit::ReadTrackInfo(AFile, R.T, TagEdit::rfAddInfo, &R.Picture);
        R.FileInfo = TagEdit::GetAudioProperties(AFile);
    } catch (const std::exception&) {
        R.FileInfo.clear();
    }
}

// A function-local static, so the default is in place at the first use whatever the order of
// start-up. The reader is exchanged without a lock, so set it while no tag thread is running.
TTagReader& Reader() {
    static TTagReader reader = DefaultTagReader;
    return reader;
}

qint64 NowMs() { return platform::Clock::instance().monotonicMs(); }

class TGetTagInfoThrd : public THvThread {
public:
    // Counted at creation, on the thread that asks, and not in Execute: requests in quick
    // succession then see each other even when no thread has begun to run.
    TGetTagInfoThrd(int ATagId, std::weak_ptr<TFileInfoSink> ASink) : FTagId(ATagId), FSink(std::move(ASink)) {
        g_live.fetch_add(1);
        g_running.fetch_add(1);
        g_lastStart.store(NowMs());
        // The object frees itself at its end, so the creator must not touch it after a successful
        // Start.
        FreeOnTerminate = true;
    }
    ~TGetTagInfoThrd() override {
        g_live.fetch_sub(1);
        g_running.fetch_sub(1);
    }

protected:
    void Execute() override {
        NameThreadForDebugging("GetTagInfoThrd");
        auto r = std::make_shared<TTagResult>();
        // This text stays when there is no current file, since the reader is not called then.
        r->FileInfo = QStringLiteral("+");
        if (program_closing::IsClosing()) {
            r->FileInfo.clear();
        } else {
            // The file is read when the thread runs, not when it was asked for, so a thread that
            // starts late loads the row chosen last.
            const QString file = GetCurrentFile();
            if (!file.isEmpty()) Reader()(file, *r);
        }
        if (Terminated() || program_closing::IsClosing()) return;
        // The shared pointer is taken before the lock and so is released after it, which keeps the
        // mutex alive until the guard has let go of it.
        const std::shared_ptr<TFileInfoSink> sink = FSink.lock();
        if (!sink) return;
        std::lock_guard<std::mutex> lock(sink->Lock);
        // The call is queued with the frame as its receiver, so it runs on the frame's thread, and
        // Qt drops it if the frame is destroyed first. The result is shared because the queued
        // lambda outlives this thread.
        if (TFileInfoFr* f = sink->Frame)
            QMetaObject::invokeMethod(f, [f, id = FTagId, r] { f->TagResult(id, r); }, Qt::QueuedConnection);
    }

private:
    int FTagId;
    std::weak_ptr<TFileInfoSink> FSink;
};

} // namespace

// Returns a copy made under the lock, so a worker can go on using it while the main thread sets
// another file.
QString GetCurrentFile() {
    std::lock_guard<std::mutex> lock(g_fileLock);
    return g_currentFile;
}

void SetCurrentFile(const QString& AFile) {
    std::lock_guard<std::mutex> lock(g_fileLock);
    g_currentFile = AFile;
}

void SetTagReader(TTagReader AReader) {
    // An empty reader brings the default one back.
    Reader() = AReader ? std::move(AReader) : TTagReader(DefaultTagReader);
}

// Uses the count that is never reset, so it tells how many thread objects exist, not how many the
// limiter still counts.
int LiveTagThreads() { return g_running.load(); }

// Builds two lines: the extension in capitals, the audio information and the BPM, then the play
// count and the last play. For "a.mp3" with the information "X" and a BPM of 120 the first line is
// "MP3 X  BPM: 120". With neither of them, trimmed() removes the leading line break and the play
// count follows "MP3" directly.
QString AudioText(const QString& AFile, const TPlaylistEntry& T, const QString& AFileInfo) {
    QString s = AFileInfo;
    if (!T.BPM.isEmpty()) s += QStringLiteral("  BPM: %1").arg(T.BPM);
    s += QLatin1Char('\n');
    s += QStringLiteral("%1: %2").arg(com_settings::LangStrings[67]).arg(T.PlayCount);
    const QString played = T.DateLastPlayed.isEmpty() ? QStringLiteral("n/a") : cv_utils::FormatDateText(T.DateLastPlayed);
    s += QStringLiteral("  %1: %2").arg(com_settings::LangStrings[68], played);
    return QFileInfo(AFile).suffix().toUpper() + QLatin1Char(' ') + s.trimmed();
}

// Returns the picture fitted into AW x AH with its proportions kept, or a null image when the
// bytes cannot be decoded. It uses QImage and no QPixmap, as it runs on a pool thread.
QImage ScaleArtwork(const QByteArray& ABytes, int AW, int AH) {
    QBuffer buf;
    buf.setData(ABytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    // The reader decodes straight to the box's size where the format can (a JPEG's decoder
    // scales while it decodes, many times faster than decoding 3000 x 3000 pixels first).
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty() && AW > 0 && AH > 0) {
        // A very flat picture would round to a height of 0: 3000 x 10 in a box of 83 gives 83 x 0,
        // which expandedTo makes 83 x 1. An ordinary 1000 x 500 gives 83 x 41.
        reader.setScaledSize(full.scaled(AW, AH, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage img = reader.read();
        if (!img.isNull()) return img;
    }
    // The slower way, for formats that do not tell their size beforehand or when the scaled read
    // failed: decode the whole picture, then scale it.
    QImage img;
    if (!img.loadFromData(ABytes) || img.isNull()) return {};
    return img.scaled(AW, AH, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace fr_fileinfo

using namespace fr_fileinfo;

namespace {

// The picture box: the thumbnail at the top left, or the grey placeholder.
class TCoverBox : public QWidget {
public:
    TCoverBox(TFileInfoFr* AFrame, QWidget* AParent) : QWidget(AParent), FFrame(AFrame) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QImage& pic = FFrame->Picture();
        if (!pic.isNull())
            p.drawImage(0, 0, pic);
        else
            p.drawImage(rect(), hv_picture::MakeThumbnail(nullptr, width(), height()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on the release. The press before it may already have taken the activation from an
        // open cover view and closed it, which ShowCoverView recognises by the short time since
        // then.
        if (e->button() == Qt::LeftButton) FFrame->CoverClick();
    }

private:
    TFileInfoFr* FFrame;
};


void ErrorBox(const QString& AText, const QString& ACaption = QStringLiteral("Error")) {
    hv_utils::MyMessageBox(AText, ACaption, ui::MB_OK | ui::MB_ICONERROR);
}

} // namespace

TFileInfoFr::TFileInfoFr(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QStringLiteral("FileInfoFr"));
    setProperty("hvFrame", true);
    imgCover = new TCoverBox(this, this);
    imgCover->setObjectName(QStringLiteral("imgCover"));
    imgCover->setAccessibleName(QStringLiteral("Artwork"));
    imgCover->setFixedSize(hv_utils::ScaleDPI(kBox), hv_utils::ScaleDPI(kBox));
    imgCover->setContextMenuPolicy(Qt::CustomContextMenu);
    GP = new QGridLayout;
    GP->setContentsMargins(0, 0, 0, 0);
    GP->setHorizontalSpacing(hv_utils::ScaleDPI(4));
    GP->setVerticalSpacing(hv_utils::ScaleDPI(2));
    auto edit = [this](const char* AName, const QString& AAccessible) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(AName));
        e->setAccessibleName(AAccessible);
        e->installEventFilter(this);
        // textEdited fires for the user's typing but not for setText, so filling the boxes from a
        // result does not mark them as edited.
        connect(e, &QLineEdit::textEdited, this, [this] { SetEditPending(true); });
        return e;
    };
    auto label = [this](const char* AName, const QString& AText, QWidget* ABuddy) {
        auto* l = new QLabel(AText, this);
        l->setObjectName(QLatin1String(AName));
        l->setBuddy(ABuddy);
        return l;
    };
    artist = edit("artist", QStringLiteral("Artist"));
    title = edit("title", QStringLiteral("Title"));
    album = edit("album", QStringLiteral("Album"));
    year = edit("year", QStringLiteral("Year"));
    genre = edit("genre", QStringLiteral("Genre"));
    comm = edit("comm", QStringLiteral("Comment"));
    lbTagFileName = new QLineEdit(this);
    lbTagFileName->setObjectName(QStringLiteral("lbTagFileName"));
    lbTagFileName->setAccessibleName(QStringLiteral("File Name"));
    lbTagFileName->setReadOnly(true);
    TagsList1 = new TTagsList(this);
    TagsList1->setObjectName(QStringLiteral("TagsList1"));
    TagsList1->setAccessibleName(QStringLiteral("Tags"));
    TagsList1->OnTagsChanged = [this](QObject*) {
        // The tag list has one notification for its changes, so FFilling tells those made while
        // the frame fills it from those of the user.
        if (!FFilling) SetEditPending(true);
    };
    TagsList1->OnAddButtonClick = [](QObject*) { fr_playlist::LoadTrackTagList(); };
    // Two columns of captioned boxes: the caption in one grid column, its box in the next.
    const struct {
        const char* Name;
        QString Caption;
        QWidget* Box;
        int Row, Column;
    } cells[] = {{"lbArtist", QStringLiteral("Artist"), artist, 0, 0},
                 {"lbTitle", QStringLiteral("Title"), title, 1, 0},
                 {"lbAlbum", QStringLiteral("Album"), album, 2, 0},
                 {"lbTags", QStringLiteral("Tags"), TagsList1, 3, 0},
                 {"lbYear", QStringLiteral("Year"), year, 0, 2},
                 {"lbGenre", QStringLiteral("Genre"), genre, 1, 2},
                 {"lbComment", QStringLiteral("Comment"), comm, 2, 2},
                 {"lbFileName", QStringLiteral("File Name"), lbTagFileName, 3, 2}};
    // Column is the caption's, and the box goes one to the right: Genre at row 1, column 2 has its
    // edit in column 3. So columns 1 and 3 hold the boxes and take the spare width below. The
    // boxes must exist by now, as each becomes its label's buddy.
    for (const auto& c : cells) {
        GP->addWidget(label(c.Name, c.Caption, c.Box), c.Row, c.Column);
        GP->addWidget(c.Box, c.Row, c.Column + 1);
    }
    GP->setColumnStretch(1, 1);
    GP->setColumnStretch(3, 1);
    lbAudio = new QLabel(this);
    lbAudio->setObjectName(QStringLiteral("lbAudio"));
    lbAudio->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lbAudio->setWordWrap(true);
    btSave = new QToolButton(this);
    btSave->setObjectName(QStringLiteral("btSave"));
    // The style's own pictures where the desktop has no icon theme (a button without a glyph).
    btSave->setIcon(QIcon::fromTheme(QStringLiteral("document-save"), style()->standardIcon(QStyle::SP_DialogSaveButton)));
    btSave->setToolTip(QStringLiteral("Save"));
    btSave->setAccessibleName(QStringLiteral("Save"));
    btDiscard = new QToolButton(this);
    btDiscard->setObjectName(QStringLiteral("btDiscard"));
    btDiscard->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo"), style()->standardIcon(QStyle::SP_DialogDiscardButton)));
    btDiscard->setToolTip(QStringLiteral("Discard changes"));
    btDiscard->setAccessibleName(QStringLiteral("Discard changes"));
    btSave->hide();
    btDiscard->hide();
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(lbAudio, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btSave);
    buttons->addWidget(btDiscard);
    right->addLayout(buttons);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, hv_utils::ScaleDPI(2), 0);
    h->setSpacing(hv_utils::ScaleDPI(2));
    h->addWidget(imgCover, 0, Qt::AlignTop);
    h->addLayout(GP, 4);
    h->addLayout(right, 1);
    connect(btSave, &QToolButton::clicked, this, [this] { SaveClick(); });
    connect(btDiscard, &QToolButton::clicked, this, [this] { DiscardClick(); });

    pmArtwork = new QMenu(this);
    pmArtwork->setObjectName(QStringLiteral("pmArtwork"));
    connect(pmArtwork->addAction(QStringLiteral("Change...")), &QAction::triggered, this, [this] { ChangeArtworkClick(); });
    connect(pmArtwork->addAction(QStringLiteral("Save...")), &QAction::triggered, this, [this] { SaveArtworkClick(); });
    connect(pmArtwork->addAction(QStringLiteral("Remove")), &QAction::triggered, this, [this] { RemoveArtworkClick(); });
    connect(imgCover, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmArtwork->popup(imgCover->mapToGlobal(p)); });
    pmFrame = new QMenu(this);
    pmFrame->setObjectName(QStringLiteral("pmFrame"));
    connect(pmFrame->addAction(QStringLiteral("Open File Location")), &QAction::triggered, this, [this] { OpenFileLocationClick(); });
    connect(pmFrame->addAction(QStringLiteral("Extract artist/title from filename")), &QAction::triggered, this,
            [this] { ExtractArtistTitleClick(); });
    pmFrame->addSeparator();
    const char* const edits[] = {"Undo", "Cut", "Copy", "Paste", "Delete", "Select All"};
    for (int i = 0; i < 6; ++i) {
        connect(pmFrame->addAction(QLatin1String(edits[i])), &QAction::triggered, this, [i] {
            auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            // A read-only edit, such as the file name, takes only Copy (2) and Select All (5). The
            // numbers are positions in the array above, so both must change together.
            if (!e || (e->isReadOnly() && i != 2 && i != 5)) return;
            switch (i) {
            case 0: e->undo(); break;
            case 1: e->cut(); break;
            case 2: e->copy(); break;
            case 3: e->paste(); break;
            case 4: e->del(); break;
            default: e->selectAll(); break;
            }
        });
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { pmFrame->popup(mapToGlobal(p)); });

    // Both are looked up at each call and may give null, as the playback control need not exist.
    // The callers also allow for an unset function.
    ActiveFrame = [] {
        TPlaybackControl* pc = dm_player::PlaybackControl();
        return pc ? pc->GetPlaylistFr() : nullptr;
    };
    MainPlayer = [] {
        TPlaybackControl* pc = dm_player::PlaybackControl();
        return pc ? pc->MainPlayback() : nullptr;
    };
    FSink = std::make_shared<TFileInfoSink>();
    FSink->Frame = this;
    FWindow = new platform::MessageWindow([this](quint32 AMsg, quintptr, qintptr) -> qintptr {
        if (AMsg == WM_SCALE_ARTWORK) StartScaling();
        // The answer to the track search that UpdateTagEdit started. -2 means that no answer is
        // awaited, for instance because another row was chosen since. The last argument is true so
        // that the answer cannot start another search.
        if (AMsg == platform::msg::WM_TL_SELECTED && !program_closing::IsClosing() && FTrackIdx != -2)
            UpdateTagEdit(true, FTrackIdx, true);
        return 0;
    }, this);
    FRetry = new platform::Timer(kWindowMs, [this] {
        // StartTagThread reads the limiter afresh and sets this timer again if there is still no
        // room.
        FRetry->stop();
        StartTagThread();
    }, this);
    FRetry->setSingleShot(true);
}

TFileInfoFr::~TFileInfoFr() {
    // Waits for a worker that is just queuing its result. Workers that come later find a null
    // Frame or an expired sink and drop theirs.
    std::lock_guard<std::mutex> lock(FSink->Lock);
    FSink->Frame = nullptr;
}

bool TFileInfoFr::EditPending() const { return g_editPending; }

void TFileInfoFr::Initialize() {
    const TProfile* p = com_settings::CurrentProfile();
    if (p) {
        QFont f = hv_utils::FontFromDesc(p->WindowFont);
        // The font is set on every child one by one, then the audio label gets its own, at most 9
        // points, so this order matters.
        for (QWidget* w : findChildren<QWidget*>()) w->setFont(f);
        QFont small = f;
        if (small.pointSizeF() > 9) small.setPointSizeF(9);
        lbAudio->setFont(small);
    }
    try {
        // An exception from setting the tags file is swallowed, so the rest of the set-up still
        // runs.
        TagsList1->SetTagsFN(com_settings::GetTagsListFileName());
    } catch (const std::exception&) {
    }
    TagsList1->ShowButtons(false);
    const TSystemIni* sys = com_settings::SystemIni();
    if (sys && sys->ScreenReaderMode) hv_utils::SetButtonCaptionsFromHints(this);
    UpdateHeight();
}

void TFileInfoFr::SetColor(TColor AColor) {
    // The strip and, through it, its fields' background.
    QPalette pal = palette();
    const QColor c = hv_controls::ToQColor(AColor);
    // The three groups are set alike, so the strip keeps its colour when the window loses the
    // focus or UpdateTagEdit disables the strip.
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Window, c);
        pal.setColor(g, QPalette::Base, c);
    }
    setPalette(pal);
    setAutoFillBackground(true);
}

void TFileInfoFr::SetFieldColor(TColor AColor) {
    for (QWidget* w : {static_cast<QWidget*>(artist), static_cast<QWidget*>(title), static_cast<QWidget*>(album),
                       static_cast<QWidget*>(year), static_cast<QWidget*>(genre), static_cast<QWidget*>(comm),
                       static_cast<QWidget*>(lbTagFileName), static_cast<QWidget*>(lbAudio)}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Text, hv_controls::ToQColor(AColor));
        pal.setColor(QPalette::WindowText, hv_controls::ToQColor(AColor));
        w->setPalette(pal);
    }
}

// Fixes the caption columns to the widest caption in the current font plus a margin. The texts
// repeat the captions of the constructor, so a changed caption must be changed here too.
void TFileInfoFr::UpdateHeight() {
    const QFontMetrics fm(artist->font());
    int w0 = 0, w2 = 0;
    for (const char* c : {"Artist", "Title", "Album", "Tags"}) w0 = std::max(w0, fm.horizontalAdvance(QLatin1String(c)));
    for (const char* c : {"Year", "Genre", "Comment", "File Name"}) w2 = std::max(w2, fm.horizontalAdvance(QLatin1String(c)));
    // The layout adds its own spacing after the column, so it is taken off here: at 96 DPI a
    // caption of 60 pixels gives 60 + 28 - 4 = 84, and the box starts at 88.
    GP->setColumnMinimumWidth(0, w0 + hv_utils::ScaleDPI(28) - GP->horizontalSpacing());
    GP->setColumnMinimumWidth(2, w2 + hv_utils::ScaleDPI(28) - GP->horizontalSpacing());
    FitAudioFont();
}

QString TFileInfoFr::CurrentFile() const { return GetCurrentFile(); }

void TFileInfoFr::SetEditPending(bool AValue) {
    // The flag belongs to the module and not to the frame. It holds back UpdateTagEdit and
    // TagResult, and lets Return and Escape act in eventFilter.
    g_editPending = AValue;
    btSave->setVisible(AValue);
    btDiscard->setVisible(AValue);
}

void TFileInfoFr::Clear() {
    // New numbers make the tag and picture results still on their way outdated, so they cannot
    // fill the emptied strip.
    ++FTagId;
    ++FImageId;
    FFilling = true;
    for (QLineEdit* e : {artist, title, album, year, genre, comm, lbTagFileName}) {
        e->clear();
        e->setToolTip(QString());
    }
    TagsList1->SetTagsString(QString());
    FFilling = false;
    lbAudio->hide();
    FPictureBmp = QImage();
    FImgStream.clear();
    imgCover->update();
    SetEditPending(false);
}

// Chooses the file for a row (-1 is the focused one) and starts reading it. Without Force, a file
// that was loaded last is not read again. ANoStartTLThrd forbids a background search for a track
// list's next track.
void TFileInfoFr::UpdateTagEdit(bool Force, int Idx, bool ANoStartTLThrd) {
    // Any earlier search is no longer awaited, even when the next check returns. Idx is a copy, so
    // passing FTrackIdx itself is fine.
    FTrackIdx = -2;
    IPlaylistFrame* frame = ActiveFrame ? ActiveFrame() : nullptr;
    // A pending edit wins over a new row: the boxes and the current file stay as they are, so a
    // save goes to the file that was edited.
    if (!isVisible() || !frame || !frame->Playlist() || g_editPending) return;
    btSave->hide();
    btDiscard->hide();
    TPlaylist* list = frame->Playlist();
    const int idx = Idx == -1 ? frame->FocusedRow() : Idx;
    TPlaylistItem* item = idx >= 0 && idx < list->Count() ? list->Items(idx) : nullptr;
    if (!item || !item->Playable()) {
        SetCurrentFile(QString());
        // Forgotten, so that coming back to the same row loads it again after the strip was
        // emptied.
        g_lastLoaded.clear();
        Clear();
        setEnabled(false);
        return;
    }
    setEnabled(true);
    QString display;
    TPlayback* player = MainPlayer ? MainPlayer() : nullptr;
    TPlaylist* playing = player ? player->CurrentPlaylist() : nullptr;
    // The playing row shows the file that plays, which for a track list entry is the track taken
    // from it and not the entry.
    if (playing == list && list->CurrentTrack() == item) {
        display = item->T.Filename;
    } else if (hv_utils::IsTrackListEntry(item->FN)) {
        TTrackListBase* tl = player ? player->TrackList() : nullptr;
        const TPlayerIni* ini = com_settings::PlayerIni();
        const bool chosen = tl && tl->TrackSelected(item->FN);
        // A next track already chosen is only looked at. Without one, a search starts only if the
        // setting asks for it, because it chooses the track.
        if (tl && (chosen || (ini && ini->TrackListSelectTrackOnTrackInfo))) {
            if (chosen) {
                display = tl->PeekNextTrack(item->FN);
            } else if (ANoStartTLThrd) {
                display = QStringLiteral("(unable to get next track) ") + item->FN;
            } else {
                // The answer comes to FWindow as WM_TL_SELECTED. FTrackIdx remembers the row, and
                // the handler then calls this method again, where the chosen track can be peeked.
                tl->GetNextTrackThrd(FWindow, item->FN, false, true);
                FTrackIdx = idx;
                display = QStringLiteral("(please wait...) ") + item->FN;
            }
        } else {
            display = item->FN;
        }
    } else {
        display = item->FN;
    }
    // The entry itself stands in when no text was found for it. A URL is taken over as it is,
    // while other names have their macros expanded.
    SetCurrentFile(item->FN);
    if (!display.isEmpty()) {
        QString file = display;
        if (!hv_utils::IsURL(item->FN)) file = cv_utils::ExpandFileMacros(file, false, false);
        SetCurrentFile(file);
    }
    if (!Force && GetCurrentFile() == g_lastLoaded) return;
    FPictureBmp = QImage();
    imgCover->update();
    g_lastLoaded = item->FN;
    lbTagFileName->setText(GetCurrentFile());
    lbTagFileName->setToolTip(GetCurrentFile());
    StartTagThread();
}

// Lets at most kMaxThreads counted threads exist together, so that scrolling fast through a list
// does not start one per row. More than kWindowMs after the last start the count begins at 0
// again, so slow threads cannot block the strip for good.
void TFileInfoFr::StartTagThread() {
    const qint64 now = NowMs();
    int live = g_live.load();
    if (now - g_lastStart.load() > kWindowMs || live < 0) {
        g_live.store(0);
        live = 0;
    }
    if (live >= kMaxThreads) {
        // The strip must end on the row asked last: try again once the window has passed.
        FRetry->start(int(std::max<qint64>(1, g_lastStart.load() + kWindowMs + 1 - now)));
        return;
    }
    FRetry->stop();
    // Raised only for a thread that is really made. From here on the results of all earlier
    // threads are dropped in TagResult.
    ++FTagId;
    auto* t = new TGetTagInfoThrd(FTagId, FSink);
    try {
        t->Start();
    } catch (const std::exception&) {
        // The thread did not start and so will not free itself. Its destructor also takes it off
        // both counts.
        delete t;
    }
}

void TFileInfoFr::TagResult(int ATagId, std::shared_ptr<TTagResult> AResult) {
    // The user may have begun to type while the thread was reading, and the result must not
    // overwrite that text.
    if (ATagId != FTagId || !AResult || g_editPending) return;
    ShowResult(*AResult);
}

// Fills the strip on the main thread. R is changed on the way: a playing stream's own artwork and
// title replace what the reader found.
void TFileInfoFr::ShowResult(TTagResult& R) {
    const QString file = GetCurrentFile();
    // 1. The playing network stream's own artwork and title.
    TPlayback* player = MainPlayer ? MainPlayer() : nullptr;
    if (TPlaybackEngine* e = player && player->StreamManager()->Count() > 0 ? player->GetMainStream() : nullptr) {
        // Only when the stream playing is the file shown, since the main player may be playing
        // something else.
        if (auto* url = dynamic_cast<TPlaybackEngineURL*>(e); url && url->FN().compare(file, Qt::CaseInsensitive) == 0) {
            if (const QByteArray* art = url->GetNSArtwork(); art && !art->isEmpty()) R.Picture = *art;
            const QString song = url->GetNSSongTitle();
            if (!song.isEmpty()) hv_utils::ArtistTitleFromFileName(song, R.T.Artist, R.T.Title);
        }
    }
    // 2.
    FPictureBmp = QImage();
    // The bytes are kept as they came, for saving them and for the large view. FPictureBmp holds
    // just the scaled picture.
    FImgStream = R.Picture;
    if (!FImgStream.isEmpty()) FWindow->post(WM_SCALE_ARTWORK);
    imgCover->update();
    // 3.
    FFilling = true;
    title->setText(R.T.Title.trimmed());
    artist->setText(R.T.Artist.trimmed());
    album->setText(R.T.Album.trimmed());
    year->setText(R.T.Year.trimmed());
    comm->setText(R.T.Comment.trimmed());
    comm->setToolTip(R.T.Comment.trimmed());
    genre->setText(R.T.Genre.trimmed());
    TagsList1->SetTagsString(R.T.TagsList);
    TagsList1->ShowButtons(false);
    FFilling = false;
    // 4.
    lbAudio->setText(AudioText(file, R.T, R.FileInfo));
    const QString history = R.T.LastPlayedHistory.trimmed();
    lbAudio->setToolTip(history.isEmpty() ? QString() : com_settings::LangStrings[69] + QStringLiteral(":\n") + history);
    lbAudio->show();
    // 5.
    FitAudioFont();
    // 6.
    const QString shown = cv_utils::IsNonFileItem(file) ? file
                          : lbTagFileName->fontMetrics().elidedText(file, Qt::ElideMiddle, std::max(20, lbTagFileName->width() - 8));
    lbTagFileName->setText(shown);
    lbTagFileName->setToolTip(file);
    // Also hides the two buttons, as the boxes now match the file.
    SetEditPending(false);
}

// Makes the font smaller until the wrapped text fits the label's height: from 9 points it tries 8,
// 7 and 6 and stops there, even if the text is still too high. Needs a visible label, so
// ShowResult shows it first.
void TFileInfoFr::FitAudioFont() {
    if (!lbAudio->isVisible() || lbAudio->text().isEmpty()) return;
    QFont f = font();
    const TProfile* p = com_settings::CurrentProfile();
    if (p) f = hv_utils::FontFromDesc(p->WindowFont);
    if (f.pointSizeF() > 9) f.setPointSizeF(9);
    for (int i = 0; i < 6; ++i) {
        const QRect r = QFontMetrics(f).boundingRect(QRect(0, 0, std::max(1, lbAudio->width()), 10000), Qt::TextWordWrap, lbAudio->text());
        if (r.height() <= lbAudio->height() || f.pointSizeF() <= 6) break;
        f.setPointSizeF(std::max(6.0, f.pointSizeF() - 1));
    }
    lbAudio->setFont(f);
}

void TFileInfoFr::StartScaling() {
    if (FImgStream.isEmpty()) return;
    // The number, bytes and size are copied here, as the pool thread must not touch the frame or
    // its widgets.
    const int id = ++FImageId;
    const QByteArray bytes = FImgStream;
    const int w = imgCover->width(), h = imgCover->height();
    std::weak_ptr<TFileInfoSink> sink = FSink;
    QThreadPool::globalInstance()->start([sink, id, bytes, w, h] {
        QImage img = ScaleArtwork(bytes, w, h);
        const std::shared_ptr<TFileInfoSink> s = sink.lock();
        if (!s) return;
        std::lock_guard<std::mutex> lock(s->Lock);
        if (TFileInfoFr* f = s->Frame)
            QMetaObject::invokeMethod(f, [f, id, img] { f->PictureResult(id, img); }, Qt::QueuedConnection);
    });
}

void TFileInfoFr::PictureResult(int AImageId, QImage AImage) {
    // Outdated when a later scaling or Clear has taken a new number.
    if (AImageId != FImageId) return;
    FPictureBmp = std::move(AImage);
    imgCover->update();
}

void TFileInfoFr::CoverClick() {
    if (FImgStream.isEmpty()) return;
    QImage img;
    // The buffer works on FImgStream itself, without a copy. The large view is decoded anew from
    // the full bytes, because the thumbnail has only the box's size.
    QBuffer buf(&FImgStream);
    buf.open(QIODevice::ReadOnly);
    if (hv_picture::LoadGraphic(buf, img) && !FPictureBmp.isNull()) frm_coverview::ShowCoverView(img);
}

void TFileInfoFr::ChangeArtworkClick() {
    ui::FileDialogRequest r;
    r.filter = QStringLiteral("JPEG Image File (*.jpg)|*.jpg;*.jpeg");
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    const QString file = CurrentFile();
    if (!hv_utils::IsURL(file) && !hv_utils::IsPlaylistFile(file)) {
        QFile f(files.first());
        if (!f.open(QIODevice::ReadOnly)) {
            hv_utils::MyMessageBox(QStringLiteral("Error: ") + f.errorString(), QStringLiteral("Artwork"), ui::MB_OK | ui::MB_ICONERROR);
            return;
        }
        // The tagger is given a pointer, so the bytes are declared before it and outlive it.
        const QByteArray bytes = f.readAll();
        TTagLibTagger tagger;
        tagger.SetPicture(&bytes);
        if (!tagger.SaveArtwork(file)) ErrorBox(QStringLiteral("Unable to update artwork."));
    }
    // Reads the file again, so the strip shows what was really stored. With an edit pending this
    // does nothing, and the typed text stays.
    UpdateTagEdit(true, -1, false);
}

void TFileInfoFr::SaveArtworkClick() {
    if (FImgStream.isEmpty()) return;
    QBuffer buf(&FImgStream);
    buf.open(QIODevice::ReadOnly);
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Save;
    // The bytes are written unchanged, so the format found in them decides the extension offered.
    // An unknown format gives a warning but can still be saved, under any name.
    switch (hv_picture::GetImageFormat(buf)) {
    case hv_picture::ifPNG: r.defaultExt = QStringLiteral("png"), r.filter = QStringLiteral("PNG|*.png"); break;
    case hv_picture::ifJPEG: r.defaultExt = QStringLiteral("jpg"), r.filter = QStringLiteral("JPEG|*.jpg"); break;
    case hv_picture::ifBMP: r.defaultExt = QStringLiteral("bmp"), r.filter = QStringLiteral("BMP|*.bmp"); break;
    case hv_picture::ifGIF: r.defaultExt = QStringLiteral("gif"), r.filter = QStringLiteral("GIF|*.gif"); break;
    default:
        hv_utils::MyMessageBox(QStringLiteral("Image format is not detected"), QStringLiteral("Warning"), ui::MB_OK | ui::MB_ICONWARNING);
        r.filter = QStringLiteral("*.*");
        break;
    }
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    // The dialog has confirmed the name (an existing file's replacement included): the file is
    // made anew from the bytes, and a failure leaves the old one as it was.
    const QString error = hv_utils::WriteFileAtomic(files.first(), FImgStream);
    if (!error.isEmpty()) ErrorBox(QStringLiteral("Error saving artwork: ") + error);
}

void TFileInfoFr::RemoveArtworkClick() {
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Remove cover"),
                               ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    const QString file = CurrentFile();
    if (!hv_utils::IsURL(file) && !hv_utils::IsPlaylistFile(file)) {
        TTagLibTagger tagger;
        // A null picture stands for no artwork, where ChangeArtworkClick passes the bytes.
        tagger.SetPicture(nullptr);
        if (!tagger.SaveArtwork(file)) ErrorBox(QStringLiteral("Unable to remove artwork."));
    }
    UpdateTagEdit(true, -1, false);
}

void TFileInfoFr::DiscardClick() {
    // Must come first, as UpdateTagEdit returns at once while an edit is pending.
    SetEditPending(false);
    UpdateTagEdit(true, -1, false);
}

void TFileInfoFr::SaveClick() {
    SetEditPending(false);
    const QString file = CurrentFile();
    if (hv_utils::IsURL(file)) {
        ErrorBox(QStringLiteral("Cannot save tags for a stream."));
        return;
    }
    if (hv_utils::IsPlaylistFile(file)) return;
    TPlaylistEntry t;
    qint32 got = 0;
    try {
        // The entry is read first and then only the edited fields are replaced, so what the strip
        // does not show is written back as it was. When the tags cannot be read nothing is
        // written.
        got = TagEdit::ReadTrackInfo(file, t, TagEdit::rfAddInfo);
    } catch (const std::exception&) {
        got = 0;
    }
    if (!(got & TagEdit::rrTags)) {
        ErrorBox(QStringLiteral("Unable to read the tag before saving."));
        return;
    }
    // An empty edit is written as one blank, so that the tag field is overwritten.
    auto value = [](const QLineEdit* e) { return e->text().isEmpty() ? QStringLiteral(" ") : e->text(); };
    t.Artist = value(artist);
    t.Title = value(title);
    t.Album = value(album);
    t.Year = value(year);
    t.Genre = value(genre);
    t.Comment = value(comm);
    try {
        // The tag list is part of the additional information. Where that could not be read, the
        // list is left out and the user is told so, except for a line input.
        if (got & TagEdit::rrAddInfo) {
            t.TagsList = TagsList1->GetTagsString();
            TagEdit::WriteTrackInfo(file, t, TagEdit::wfAll | TagEdit::wfShowError);
        } else {
            TagEdit::WriteTrackInfo(file, t, TagEdit::wfShowError);
            if (!hv_utils::IsLineIn(file)) ErrorBox(QStringLiteral("Unable to save tags list for a track."));
        }
    } catch (const std::exception& E) {
        ErrorBox(QString::fromUtf8(E.what()));
    }
    // Lets the player take over the new tags for this file, also after a failed write.
    if (TPlayback* player = MainPlayer ? MainPlayer() : nullptr) player->UpdateTrackInfoByFilename(file);
}

void TFileInfoFr::ExtractArtistTitleClick() {
    QString a, t;
    // The tooltip holds the whole name, while the text may be shortened in the middle and would
    // give wrong parts.
    hv_utils::ArtistTitleFromFileName(lbTagFileName->toolTip().isEmpty() ? lbTagFileName->text() : lbTagFileName->toolTip(), a, t);
    artist->setText(a);
    title->setText(t);
    // Set by hand, because setText does not fire textEdited.
    SetEditPending(true);
}

void TFileInfoFr::OpenFileLocationClick() {
    const QString file = CurrentFile();
    if (!file.isEmpty()) hv_utils::ShowFileInExplorer(window(), file);
}

void TFileInfoFr::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    FitAudioFont();
}

bool TFileInfoFr::eventFilter(QObject* AObject, QEvent* AEvent) {
    // The filter sits on the six tag edits. Without a pending edit both keys go on as usual. With
    // one they are consumed here, so nothing else reacts to the same press.
    if (AEvent->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(AObject) && g_editPending) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SaveClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            DiscardClick();
            return true;
        }
    }
    return QWidget::eventFilter(AObject, AEvent);
}

// ---- The cover view ------------------------------------------------------------------------------

namespace {
// Becomes null by itself when the window deletes itself after closing.
QPointer<TCoverViewFrm> g_cover;
// Far enough in the past that the first view is not taken for one just closed, even when the clock
// starts near 0.
qint64 g_coverClosed = -1000000;
} // namespace

TCoverViewFrm::TCoverViewFrm(const QImage& AGraphic, QWidget* AParent)
    : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool) {
    setObjectName(QStringLiteral("CoverViewFrm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(QStringLiteral("Artwork"));
    const QScreen* screen = AParent ? AParent->screen() : QGuiApplication::primaryScreen();
    // Without a screen the limit is so high that the picture keeps its size.
    const int workHeight = screen ? screen->availableGeometry().height() : 100000;
    const QSize s = frm_coverview::CoverViewSize(AGraphic.size(), workHeight);
    resize(s);
    // Scaled once here, so that painting only copies. The proportions were already settled by
    // CoverViewSize.
    B = AGraphic.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The time is taken here because every way of closing ends in the destructor, through
// WA_DeleteOnClose.
TCoverViewFrm::~TCoverViewFrm() { g_coverClosed = platform::Clock::instance().monotonicMs(); }

void TCoverViewFrm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, B);
}

void TCoverViewFrm::mousePressEvent(QMouseEvent*) { close(); }

void TCoverViewFrm::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Closes the view when the user turns to another window. The test for visibility leaves out
    // activation changes while it is hidden.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) close();
}

namespace frm_coverview {

// Gives the picture's own size, or shrinks it to 50 pixels less than the work area when it is
// higher than that: 1600 x 1200 on a height of 1050 becomes 1333 x 1000. The width is not limited,
// and an empty picture gives 1 x 1.
QSize CoverViewSize(const QSize& APicture, int AWorkHeight) {
    int w = APicture.width(), h = APicture.height();
    if (h <= 0 || w <= 0) return {1, 1};
    if (AWorkHeight < h) {
        const int nh = AWorkHeight - 50;
        w = int(std::lround(double(w) * nh / h));
        h = nh;
    }
    return {w, h};
}

void ShowCoverView(const QImage& AGraphic) {
    // Makes a click on the artwork close an open view: the press takes the activation away and
    // closes it, and the release arrives here within 300 ms and must not open it again.
    if (platform::Clock::instance().monotonicMs() - g_coverClosed < 300) return;
    if (g_cover) g_cover->close();
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QMainWindow") && w->isVisible()) main = w;
    auto* v = new TCoverViewFrm(AGraphic, main);
    g_cover = v;
    if (main) v->move(main->geometry().center() - QPoint(v->width() / 2, v->height() / 2));
    v->show();
    // The view closes when it loses the activation, so it has to get it first.
    v->activateWindow();
}

TCoverViewFrm* CoverView() { return g_cover; }

} // namespace frm_coverview
