/*
 * Edits the broadcast settings and keeps a live list of the stream outputs, where row i of the
 * list stands for output i. Bound rows change on Store, but switching, deleting or moving an
 * output acts at once on the shared output collection. Access to that collection here is made
 * under TBroadcastLock, and changes to its order or size are followed by rebuilding the list.
 * While the dialog is open a timer refreshes the status column. Because that refresh and the
 * rebuild both raise the tree's change signal, bInUpdateList marks them so they are not taken for
 * user clicks.
 */
#include "fr_settings_broadcast.h"

#include "frm_customencoders.h"
#include "frm_encoderedit.h"
#include "frm_settings.h"
#include "settings_host.h"

#include "com_settings.h"
#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "cv_utils_playable.h"
#include "cv_utils_settings.h"
#include "hv_utils_ui.h"
#include "ui_fr_settings_broadcast.h"
#include "ui_service.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIcon>
#include <QTimer>
#include <QTreeWidget>

namespace settingsui {

namespace {
// Column positions in lvEncoders, which must match the columns of the form. The check box lives in
// kColOn, and the change handler uses that number to pick out switching.
constexpr int kColOn = 0;
constexpr int kColFormat = 1;
constexpr int kColStatus = 2;
} // namespace

TBroadcastCard::TBroadcastCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TBroadcastCard>()) {
    FUi->setupUi(this);
    lvEncoders = FUi->lvEncoders;
    using namespace settings_binding;
    QObject* player = ADialog.PlayerIni;
    Bindings.Add(QStringLiteral("cbBroadcast"), player, "bEnableBroadcast", Boolean());
    Bindings.Add(QStringLiteral("cbEncSrc"), player, "BroadcastSource", ItemIndex());
    Bindings.Add(QStringLiteral("chBroadcastIntro"), player, "PlayIntro", Boolean());
    Bindings.Add(QStringLiteral("edBroadcastIntro"), player, "IntroFile", Text());
    Bindings.Add(QStringLiteral("chShowOnAir"), player, "ShowOnAir", Boolean());
    Bindings.Add(QStringLiteral("chStartPlaybackOnConnect"), player, "StartPlaybackOnConnect", Boolean());
    Bindings.Add(QStringLiteral("chReconnectImmFirstTime"), player, "ReconnectImmediatelyFirstTime", Boolean());
    // Unlike the other rows, the proxy belongs to the system settings object rather than the
    // player settings.
    Bindings.Add(QStringLiteral("edBroadcastProxy"), ADialog.SystemIni, "BroadcastProxy", Text());
    Bindings.Add(QStringLiteral("ed_title"), player, "sStreamTitle", Text());
    Bindings.Add(QStringLiteral("ed_url"), player, "sStreamUrl", Text());
    Bindings.Add(QStringLiteral("ed_desc"), player, "sStreamDescription", Text());
    Bindings.Add(QStringLiteral("ed_genre"), player, "sStreamGenre", Text());
    Bindings.Add(QStringLiteral("ed_ICQ"), player, "sBroadcastICQ", Text());
    Bindings.Add(QStringLiteral("ed_AIM"), player, "sBroadcastAIM", Text());
    Bindings.Add(QStringLiteral("ed_IRC"), player, "sBroadcastIRC", Text());
    Bindings.Add(QStringLiteral("edStationLogo"), player, "StationLogo", Text());
    Bindings.Add(QStringLiteral("chSendTrackArtwork"), player, "SendTrackArtwork", Boolean());
    Bindings.Add(QStringLiteral("cbTitleUpdatePeriod"), player, "BroadcastTitleUpdateType", ItemIndex());
    Bindings.Add(QStringLiteral("nbMetaUpdatePeriod"), player, "BroadcastTitleUpdatePeriod", Integer());

    FUi->BitBtn1->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    FUi->BitBtn2->setIcon(QIcon::fromTheme(QStringLiteral("document-edit")));
    FUi->BitBtn3->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    // QIcon::fromTheme gives a null icon when the current theme lacks the name, as can happen on
    // platforms without icon themes. The tooltip then becomes the caption, so the button is not
    // blank.
    for (QPushButton* b : {FUi->BitBtn1, FUi->BitBtn2, FUi->BitBtn3})
        if (b->icon().isNull()) b->setText(b->toolTip());
    lvEncoders->setColumnWidth(kColOn, 30);
    lvEncoders->setColumnWidth(kColFormat, 350);
    lvEncoders->setColumnWidth(kColStatus, 80);
    // Item views receive drag and drop events on their viewport, not on the view itself, so the
    // filter has to be installed there.
    lvEncoders->viewport()->installEventFilter(this);
    FUi->Panel10->setVisible(false);

    // Created stopped. PrepareShow starts it, and from then on it ticks every half second until
    // the dialog finishes.
    tmrStatusChecker = new QTimer(this);
    tmrStatusChecker->setInterval(500);
    connect(tmrStatusChecker, &QTimer::timeout, this, [this] { tmrStatusCheckerTimer(); });
    // Closing the dialog (any button) stops the status timer.
    connect(&ADialog, &QDialog::finished, tmrStatusChecker, &QTimer::stop);

    // itemChanged fires for text, colour and tooltip changes as well as for the check box. The
    // column test removes most of that noise, but a tooltip set on kColOn still gets through,
    // which is why EncoderSwitched also checks bInUpdateList.
    connect(lvEncoders, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* AItem, int AColumn) {
        if (AColumn == kColOn) EncoderSwitched(AItem);
    });
    connect(lvEncoders, &QTreeWidget::itemDoubleClicked, this, [this] { AddOrEdit(true); });
    connect(FUi->BitBtn1, &QPushButton::clicked, this, [this] { AddOrEdit(false); });
    connect(FUi->BitBtn2, &QPushButton::clicked, this, [this] { AddOrEdit(true); });
    connect(FUi->BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    // Loading selects the saved source and would raise this signal too. FLoading keeps that from
    // being recorded as a change by the user.
    connect(FUi->cbEncSrc, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoading) Dialog().EncoderSrcChanged = true;
    });
    connect(FUi->btSelectIntro, &QPushButton::clicked, this, [this] { btSelectIntroClick(); });
    connect(FUi->btBrAdvanced, &QPushButton::clicked, this,
            [this] { FUi->Panel10->setVisible(!FUi->Panel10->isVisible()); });
    connect(FUi->btCustomEncoders, &QPushButton::clicked, this, [this] { btCustomEncodersClick(); });
    connect(FUi->btStationLogo, &QPushButton::clicked, this, [this] { btStationLogoClick(); });
    connect(FUi->cbTitleUpdatePeriod, &QComboBox::currentIndexChanged, this, [this] { UpdatePeriodVisibility(); });
    // The signal above fires only when the index changes, so the starting state has to be applied
    // by hand.
    UpdatePeriodVisibility();
}

TBroadcastCard::~TBroadcastCard() = default;

// The result may be null when the dialog has no player settings, and the callers below check for
// that.
TBroadcastSettings* TBroadcastCard::Settings() const { return Dialog().PlayerIni; }

QString TBroadcastCard::SubCardCaption(int AIndex) const {
    return AIndex == 1 ? QStringLiteral("Metadata") : QStringLiteral("Broadcast");
}

// An index other than 1 falls back to the first page, matching the caption rule in SubCardCaption.
void TBroadcastCard::ShowSubCard(int AIndex) { FUi->HvPageControl2->setCurrentIndex(AIndex == 1 ? 1 : 0); }

int TBroadcastCard::ActiveSubCard() const { return FUi->HvPageControl2->currentIndex(); }

void TBroadcastCard::PrepareShow() {
    FillEncodersList();
    tmrStatusChecker->start();
}

// The title format is a multi-line edit without a binding, so it is copied by hand here and in
// Store. The visibility call is repeated because loading an index equal to the current one emits
// no signal.
void TBroadcastCard::Load() {
    FLoading = true;
    TSettingsCard::Load();
    if (const TPlayerIni* p = Dialog().PlayerIni) FUi->edTitleFormat->setPlainText(p->BroadcastTitleFormat);
    UpdatePeriodVisibility();
    FLoading = false;
}

void TBroadcastCard::Store() {
    TSettingsCard::Store();
    TPlayerIni* p = Dialog().PlayerIni;
    if (!p) return;
    const QString format = FUi->edTitleFormat->toPlainText();
    // The comparison must precede the assignment below, which would make both sides equal. The
    // flag is only raised here, never cleared.
    if (format != p->BroadcastTitleFormat) Dialog().EncoderTitleFormatChanged = true;
    p->BroadcastTitleFormat = format;
}

void TBroadcastCard::UpdatePeriodVisibility() {
    // Index 1 is the choice that uses a period, so the number box and its unit label are shown for
    // it alone.
    const bool periodic = FUi->cbTitleUpdatePeriod->currentIndex() == 1;
    FUi->nbMetaUpdatePeriod->setVisible(periodic);
    FUi->lbMetaUpdateSec->setVisible(periodic);
}

void TBroadcastCard::FillEncodersList() {
    // Setting a check state emits itemChanged. Without this flag EncoderSwitched would run for
    // rows still being built and ask for the broadcast lock while it is held here.
    TBroadcastSettings* s = Settings();
    bInUpdateList = true;
    {
        TBroadcastLock lock;
        lvEncoders->clear();
        // Rows are added in collection order, which establishes the row-to-output match the other
        // methods depend on. Without settings the list ends up empty.
        for (int i = 0; s && i < s->BOutputs()->Count(); ++i) {
            const TBroadcastOutput* o = s->BOutputs()->GetItem(i);
            auto* item = new QTreeWidgetItem(lvEncoders);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled |
                           Qt::ItemIsDropEnabled);
            item->setCheckState(kColOn, o->bEnabled ? Qt::Checked : Qt::Unchecked);
            // A display name wins unless it is blank. Otherwise the row is composed: the first
            // output, not WMA, at bitrate 128 reads "1.", the encoder name, "128k" and the server
            // in brackets. Format 4 leaves the bitrate out. The three texts go into one arg call,
            // so a percent sequence inside one of them is not taken for a placeholder.
            QString text;
            if (!o->sDisplayName.trimmed().isEmpty())
                text = QStringLiteral("%1. %2").arg(i + 1).arg(o->sDisplayName);
            else
                text = QStringLiteral("%1. %2 %3 (%4)")
                           .arg(i + 1)
                           .arg(o->IsWMA() ? QStringLiteral("WMA") : cv_utils::GetEncoderName(o->iFormat),
                                o->iFormat == 4 ? QString() : QString::number(o->iBitrate) + QLatin1Char('k'), o->sServer);
            item->setText(kColFormat, text);
            // A placeholder that the next timer tick replaces with the real status.
            item->setText(kColStatus, QStringLiteral("n/a"));
        }
    }
    bInUpdateList = false;
}

QString TBroadcastCard::StatusShown(const QString& AStatus, const QString& AConnectError) {
    // Only "idle" is translated: with a connect error it becomes "error", without one
    // "connecting". A status such as "active" passes through unchanged, and the timer picks its
    // colours by these words.
    if (AStatus != QLatin1String("idle")) return AStatus;
    return AConnectError.isEmpty() ? QStringLiteral("connecting") : QStringLiteral("error");
}

void TBroadcastCard::tmrStatusCheckerTimer() {
    TBroadcastSettings* s = Settings();
    if (!s) return;
    s->UpdateEncoderStatus();
    const QBrush normal = lvEncoders->palette().brush(QPalette::Text);
    // The previous value is restored at the end instead of false, so a refresh that runs inside
    // another update would not lift that update's guard.
    const bool was = bInUpdateList;
    bInUpdateList = true;
    {
        TBroadcastLock lock;
        // Bounded by both counts, since the collection and the rows can differ in length until the
        // list is rebuilt.
        for (int i = 0; i < s->BOutputs()->Count() && i < lvEncoders->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = lvEncoders->topLevelItem(i);
            const TBroadcastOutput* o = s->BOutputs()->GetItem(i);
            const QString shown = StatusShown(o->Status, o->ConnectError);
            // Text, colour and tooltip are written only when they differ. This avoids change
            // signals and repaints twice a second for rows that stay the same.
            if (item->text(kColStatus) != shown) item->setText(kColStatus, shown);
            const bool error = shown == QLatin1String("error");
            const QBrush colour = error || shown == QLatin1String("connecting") ? QBrush(Qt::red)
                                  : shown == QLatin1String("active")            ? QBrush(QColor(0, 160, 0))
                                                                                : normal;
            if (item->foreground(kColStatus) != colour) item->setForeground(kColStatus, colour);
            // The row's hint: why the last attempt failed, while the output shows "error".
            const QString hint = error ? o->ConnectError : QString();
            // The hint covers the whole row. Once the output leaves the error state the hint is an
            // empty string, which removes the old message.
            for (int c : {kColOn, kColFormat, kColStatus})
                if (item->toolTip(c) != hint) item->setToolTip(c, hint);
        }
    }
    bInUpdateList = was;
}

void TBroadcastCard::EncoderSwitched(QTreeWidgetItem* AItem) {
    TBroadcastSettings* s = Settings();
    if (bInUpdateList || !s || !AItem) return;
    const int i = lvEncoders->indexOfTopLevelItem(AItem);
    const bool checked = AItem->checkState(kColOn) == Qt::Checked;
    // The old state is read before bEnabled is overwritten, because the decision below needs both.
    // These copies also let the host calls happen after the lock is released. The new state is
    // written straight to the output, without waiting for OK.
    bool wasEnabled = false, broadcasting = false;
    {
        TBroadcastLock lock;
        if (i < 0 || i >= s->BOutputs()->Count()) return;
        TBroadcastOutput* o = s->BOutputs()->GetItem(i);
        wasEnabled = o->bEnabled;
        o->bEnabled = checked;
        broadcasting = s->bEnableBroadcast;
    }
    // Started only while broadcasting is on (the feed runs only then), whatever the
    // unsaved "Broadcasting enabled" box says: otherwise OK starts it once the box is stored.
    if (wasEnabled && !checked) Dialog().Host().StopOutput(i);
    else if (broadcasting && !wasEnabled) Dialog().Host().StartOutput(i);
}

void TBroadcastCard::AddOrEdit(bool AEdit) {
    TBroadcastSettings* s = Settings();
    if (!s) return;
    // An index of -1 is what the editor receives when an output is added; editing passes the row's
    // index.
    int idx = -1;
    if (AEdit) {
        QTreeWidgetItem* item = lvEncoders->currentItem();
        // A tree can keep a current item that is no longer selected. Requiring both avoids editing
        // a row the user does not see highlighted.
        if (!item || !item->isSelected()) return;
        idx = lvEncoders->indexOfTopLevelItem(item);
        if (idx < 0) return;
    }
    if (frm_encoderedit::ShowEncoderEditor(&Dialog(), *s, idx, Dialog().Host())) FillEncodersList();
}

void TBroadcastCard::BitBtn3Click() {
    TBroadcastSettings* s = Settings();
    QTreeWidgetItem* item = lvEncoders->currentItem();
    if (!s || !item || !item->isSelected()) return;
    // The index is taken before the question is shown. The message box may let other events run,
    // so the range is checked again under the lock before anything is deleted.
    const int i = lvEncoders->indexOfTopLevelItem(item);
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Delete"),
                               ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES)
        return;
    QString encoderId;
    {
        TBroadcastLock lock;
        if (i < 0 || i >= s->BOutputs()->Count()) return;
        // The identifier is copied first because the output is gone after Delete, while its
        // statistics are removed later. Stopping comes before deleting, and under the same lock,
        // so index i still means the same output in both calls.
        encoderId = s->BOutputs()->GetItem(i)->EncoderID;
        Dialog().Host().StopOutput(i);
        s->BOutputs()->Delete(i);
    }
    // After the lock: no encoder thread waits behind the database.
    if (!encoderId.isEmpty()) Dialog().Host().DeleteEncoderStats(encoderId);
    // Rebuilding also renumbers the rows behind the deleted one and restores the row-to-output
    // match.
    FillEncodersList();
}

void TBroadcastCard::MoveOutput(int AFrom, int ATo) {
    TBroadcastSettings* s = Settings();
    if (!s) return;
    {
        TBroadcastLock lock;
        const int n = s->BOutputs()->Count();
        // Indexes outside the collection, including the -1 of a row that was not found, and a move
        // onto itself end here without a rebuild.
        if (AFrom < 0 || AFrom >= n || ATo < 0 || ATo >= n || AFrom == ATo) return;
        s->BOutputs()->Move(AFrom, ATo);
    }
    FillEncodersList();
}

bool TBroadcastCard::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == lvEncoders->viewport()) {
        if (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove) {
            // The cast holds for both event types, since QDragEnterEvent derives from
            // QDragMoveEvent. Only drags that began in this list are accepted, and returning true
            // keeps the tree from applying its own rules.
            auto* e = static_cast<QDragMoveEvent*>(AEvent);
            if (e->source() == lvEncoders) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        if (AEvent->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(AEvent);
            if (e->source() == lvEncoders) {
                // The dragged row is taken to be the current one, as pressing on a row makes it
                // current. A drop below the last row finds no target and moves nothing. MoveOutput
                // may rebuild the list, which deletes both items, so neither pointer may be used
                // after that call.
                QTreeWidgetItem* from = lvEncoders->currentItem();
                QTreeWidgetItem* to = lvEncoders->itemAt(e->position().toPoint());
                if (from && to)
                    MoveOutput(lvEncoders->indexOfTopLevelItem(from), lvEncoders->indexOfTopLevelItem(to));
            }
            // The list never moves its rows itself: the outputs are the order.
            e->setDropAction(Qt::IgnoreAction);
            e->accept();
            return true;
        }
    }
    return TSettingsCard::eventFilter(AWatched, AEvent);
}

void TBroadcastCard::btCustomEncodersClick() {
    frm_customencoders::ShowCustomEncoders(nullptr);
    // The list is rebuilt whatever was done in the dialog, as no result is examined here. The row
    // texts take encoder names from GetEncoderName.
    FillEncodersList();
}

void TBroadcastCard::btSelectIntroClick() {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Open;
    req.filter = cv_utils::GetAudioFilesFilter();
    req.fileName = FUi->edBroadcastIntro->text();
    QStringList files;
    // Cancelling leaves the box as it was. A chosen file goes only into the box and reaches
    // IntroFile when the card is stored.
    if (ui::service().fileDialog(req, files) && !files.isEmpty()) FUi->edBroadcastIntro->setText(files.first());
}

void TBroadcastCard::btStationLogoClick() {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Open;
    // The filter alternates captions and patterns, separated by bars, with semicolons between the
    // patterns of one entry.
    req.filter = QStringLiteral("Pictures|*.png;*.jpg;*.jpeg;*.bmp;*.gif|All files|*.*");
    QStringList files;
    if (ui::service().fileDialog(req, files) && !files.isEmpty()) FUi->edStationLogo->setText(files.first());
}

} // namespace settingsui
