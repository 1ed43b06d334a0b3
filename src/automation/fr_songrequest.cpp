/*
 * Shows the song request list in a frame with a table, a message box and buttons to refresh, clear
 * or move a request into the main player's playlist. The requests live in the shared
 * cv_songrequest list; the model caches just artist and title per row and reads the rest live,
 * pairing the two by row number. Changes that add or remove requests therefore need a refill,
 * while a changed played mark needs a repaint. Living frames register themselves so that
 * UpdateRequestFrames can reach them.
 */
#include "fr_songrequest.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings_datafolder.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "cv_songrequest.h"
#include "dm_player.h"
#include "hv_inifile.h"
#include "lang_1.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_ui.h"
#include "playlist_services.h"
#include "timer.h"
#include "ui_service.h"

namespace {

// Frames enter this list in their constructor and leave it in their destructor. The list holds
// plain pointers and owns nothing.
QList<TSongRequestFr*>& Frames() {
    static QList<TSongRequestFr*> f;
    return f;
}

std::function<TPlayback*()>& PlayerProvider() {
    static std::function<TPlayback*()> p;
    return p;
}

// An installed provider takes precedence over dm_player's main playback. The result may be null,
// so callers test it before use.
TPlayback* MainPlayer() { return PlayerProvider() ? PlayerProvider()() : dm_player::MainPlayback(); }

// TS must be a TickCount64 value in milliseconds, not a clock time. The division drops the
// remainder: a difference of 150000 gives 2 minutes, and one below 60000 gives 0.
QString AgeText(qint64 TS) {
    return QStringLiteral("%1 minutes ago").arg((hv_utils::TickCount64() - TS) / 60000);
}

TSongRequest& List() { return cv_songrequest::SongRequests(); }

} // namespace

// ---------------------------------------------------------------------------------------
// Model

int TSongRequestModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }
int TSongRequestModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant TSongRequestModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return Captions.value(section);
    return QVariant();
}

QVariant TSongRequestModel::data(const QModelIndex& index, int role) const {
    const int r = index.row();
    // The row is checked against both the cache and the live list, because requests can be added
    // or removed before the next Refill. A row that is missing from either one is shown blank.
    if (!index.isValid() || r >= FRows.size() || r >= List().GetCount()) return QVariant();
    const TSongRequest::TRequest* q = List().GetItems(r);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return FRows[r].Artist;
        case 1: return FRows[r].Title;
        case 2: return q->Msg;
        case 3: return AgeText(q->TS);
        }
        break;
    case Qt::ForegroundRole:
        if (q->Played) return QColor(Qt::gray);
        break;
    case Qt::FontRole:
        if (q->Played) {
            TPlayback* p = MainPlayer();
            TPlaylistItem* cur = p ? p->GetCurrentTrack() : nullptr;
            // Bold marks a played request whose file is the player's current track; file names are
            // compared without regard to case. Other played requests are just gray.
            if (cur && cur->FN.compare(q->FN, Qt::CaseInsensitive) == 0) {
                QFont f;
                f.setBold(true);
                return f;
            }
        }
        break;
    default:
        break;
    }
    return QVariant();
}

// Track info is read here once per request, so that painting a cell in data() does not have to
// read it again.
void TSongRequestModel::Refill() {
    beginResetModel();
    FRows.clear();
    for (int i = 0; i < List().GetCount(); ++i) {
        const QString fn = List().GetItems(i)->FN;
        TPlaylistEntry t;
        playlist_services::ReadTrackInfo(fn, t, 0);
        TRow row{t.Artist, t.Title};
        // The file name is used only when both fields are empty. A track with a title but no
        // artist keeps its empty artist.
        if (row.Artist.isEmpty() && row.Title.isEmpty()) hv_utils::ArtistTitleFromFileName(fn, row.Artist, row.Title);
        FRows << row;
    }
    endResetModel();
}

void TSongRequestModel::RefreshAges() {
    // When the sizes differ, the cached rows no longer match the requests, so the ages wait for
    // the next Refill. An empty model would give a last row of -1.
    if (FRows.size() != List().GetCount() || FRows.isEmpty()) return;
    emit dataChanged(index(0, 3), index(int(FRows.size()) - 1, 3), {Qt::DisplayRole});
}

void TSongRequestModel::Repaint() {
    if (FRows.isEmpty()) return;
    // No role list is given, which tells the view that any role may have changed, so the gray
    // color and bold font are fetched again along with the texts.
    emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, 3));
}

// ---------------------------------------------------------------------------------------
// Frame

TSongRequestFr::TSongRequestFr(QWidget* AOwner) : QFrame(AOwner) {
    setObjectName(QStringLiteral("SongRequestFr"));
    auto* top = new QVBoxLayout(this);
    auto* Label2 = new QLabel(tr("Requested songs"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    top->addWidget(Label2);
    FModel = new TSongRequestModel(this);
    ListView1 = new QTreeView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setModel(FModel);
    ListView1->installEventFilter(this);
    top->addWidget(ListView1, 1);
    auto* msgPanel = new QWidget(this);
    auto* msgLayout = new QVBoxLayout(msgPanel);
    auto* msgLabel = new QLabel(tr("Message"), msgPanel);
    msgLabel->setObjectName(QStringLiteral("Label1"));
    mMessage = new QPlainTextEdit(msgPanel);
    mMessage->setObjectName(QStringLiteral("mMessage"));
    mMessage->setReadOnly(true);
    mMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    msgLayout->addWidget(msgLabel);
    msgLayout->addWidget(mMessage);
    top->addWidget(msgPanel);
    auto* buttons = new QHBoxLayout();
    auto button = [&](const char* name, const QString& text, void (TSongRequestFr::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button("Button1", tr("Refresh"), &TSongRequestFr::Button1Click);
    button("Button2", tr("Clear"), &TSongRequestFr::Button2Click);
    button("Button4", tr("To playlist"), &TSongRequestFr::Button4Click);
    button("btHelp", QStringLiteral("?"), &TSongRequestFr::btHelpClick);
    top->addLayout(buttons);
    // This must follow setModel, because the view gets a new selection model with each model that
    // is set.
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ListView1SelectItem(); });
    // Ages are shown in whole minutes, so a tick every 30 seconds keeps them at most about half a
    // minute behind.
    Timer1 = std::make_unique<platform::Timer>(30000, [this] { Timer1Timer(); });
    Timer1->setEnabled(true);
    Frames() << this;
    UpdateList();
}

TSongRequestFr::~TSongRequestFr() { Frames().removeAll(this); }

// Each column caption is looked up under c0 to c3 with the present caption as the default, so a
// missing key leaves it unchanged. The header signal makes the view fetch the new texts.
void TSongRequestFr::Init() {
    com_settings::TranslateForm(this, QStringLiteral("SongRequest.Captions"), false);
    const TIniFile lang(com_settings::GetLangFileName());
    for (int i = 0; i < 4; ++i)
        FModel->Captions[i] = lang_1::DequoteValue(
            lang.ReadString(QStringLiteral("SongRequest.Captions"), QStringLiteral("c%1").arg(i), FModel->Captions[i]));
    emit FModel->headerDataChanged(Qt::Horizontal, 0, 3);
}

// The model reset clears the selection without a selectionChanged signal, so the message box is
// updated by hand; otherwise it would keep the text of the earlier selection.
void TSongRequestFr::UpdateList() {
    FModel->Refill();
    ListView1SelectItem();
}

void TSongRequestFr::Repaint() { FModel->Repaint(); }

// Gives -1 when nothing is selected. The row comes from the model, so callers also check it
// against the live list's count before using it.
int TSongRequestFr::SelectedRow() const {
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TSongRequestFr::ListView1SelectItem() {
    const int r = SelectedRow();
    mMessage->setPlainText(r >= 0 && r < List().GetCount() ? List().GetItems(r)->Msg : QString());
}

void TSongRequestFr::Button1Click() { UpdateList(); }

void TSongRequestFr::Button2Click() {
    if (ui::service().messageBox(com_settings::LangStrings[31],
                                 QStringLiteral("Clear"), ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    List().Clear();
    UpdateList();
}

// Nothing happens without a valid selection, a player and a current playlist. The request stays in
// the list and is only marked as played, so a repaint of the frames is enough and no track info is
// read again.
void TSongRequestFr::Button4Click() {
    const int r = SelectedRow();
    if (r < 0 || r >= List().GetCount()) return;
    TPlayback* p = MainPlayer();
    TPlaylist* pl = p ? p->GetCurrentPlaylistP() : nullptr;
    if (!pl) return;
    TSongRequest::TRequest* q = List().GetItems(r);
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.Scheduled = true;
    // The track goes directly after the current one: with the current track at index 4 the
    // position is 5. Without a current track, -1 is passed.
    params.Position = pl->CurrentTrack() ? pl->IndexOf(pl->CurrentTrack()) + 1 : -1;
    pl->AddTrack(q->FN, params);
    q->Played = true;
    List().LastPlayed = {q->FN, q->Msg, hv_utils::TickCount64()};
    fr_songrequest::UpdateRequestFrames(false);
}

void TSongRequestFr::btHelpClick() {
    hv_utils::ShowHelpTopic(com_settings::ProgramFolder() + QStringLiteral("Help/corvanta.chm::/songrequests.htm"));
}

void TSongRequestFr::Timer1Timer() { FModel->RefreshAges(); }

bool TSongRequestFr::eventFilter(QObject* AObject, QEvent* AEvent) {
    if (AObject == ListView1 && AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        // Ctrl+C copies the request's file name. The key is consumed even with no valid row, so
        // the tree view's own copy never runs for it; with further modifiers held, such as Shift,
        // the event passes on.
        if (k->key() == Qt::Key_C && k->modifiers() == Qt::ControlModifier) {
            const int r = SelectedRow();
            if (r >= 0 && r < List().GetCount()) QApplication::clipboard()->setText(List().GetItems(r)->FN);
            return true;
        }
    }
    return QFrame::eventFilter(AObject, AEvent);
}

namespace fr_songrequest {

// Full is needed after requests were added or removed, since only that path rebuilds the cached
// rows and the message box. Without it the frames just redraw what they have, which suits a
// changed played mark or current track.
void UpdateRequestFrames(bool Full) {
    for (TSongRequestFr* f : std::as_const(Frames())) {
        if (Full)
            f->UpdateList();
        else
            f->Repaint();
    }
}

// Passing an empty function brings back dm_player's main playback.
void SetMainPlayerProvider(std::function<TPlayback*()> AProvider) { PlayerProvider() = std::move(AProvider); }

} // namespace fr_songrequest
