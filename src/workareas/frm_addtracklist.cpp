/*
 * Edits a track-list item, written as the source path, a '*' and the option flags in hexadecimal.
 * PreFill loads an item and its play position, ModeChanged keeps the dependent controls in step
 * with the chosen order, and accept() builds the item and moves the position if the user changed
 * it. "Create event..." instead builds a command line from the same source and flags. Either text
 * ends up in _res, which ShowAddTrackListDialog returns.
 */
#include "frm_addtracklist.h"

#include "TrackList.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "frm_repeat.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "tool_dialog_kit.h"
#include "ui_service.h"
#include "workareas_host.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TfrmAddTrackList::TfrmAddTrackList(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("frmAddTrackList"));
    setWindowTitle(QStringLiteral("Add Track List"));
    Label1 = new QLabel(QStringLiteral("Playlist or folder:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(340);
    Label1->setBuddy(Edit1);
    kit::NameAfterLabel(Edit1, Label1);
    btPlaylist = kit::Button(this, "btPlaylist", QStringLiteral("Select playlist..."));
    btFolder = kit::Button(this, "btFolder", QStringLiteral("Select folder..."));
    auto* modes = new QGroupBox(QStringLiteral("Order"), this);
    modes->setObjectName(QStringLiteral("rgMode"));
    rbRandom = new QRadioButton(QStringLiteral("Random"), modes);
    rbRandom->setObjectName(QStringLiteral("rbRandom"));
    rbInOrder = new QRadioButton(QStringLiteral("In order"), modes);
    rbInOrder->setObjectName(QStringLiteral("rbInOrder"));
    rbSeries = new QRadioButton(QStringLiteral("Series"), modes);
    rbSeries->setObjectName(QStringLiteral("rbSeries"));
    auto* group = new QButtonGroup(this);
    group->addButton(rbRandom);
    group->addButton(rbInOrder);
    group->addButton(rbSeries);
    auto* modeLayout = new QVBoxLayout(modes);
    modeLayout->addWidget(rbRandom);
    modeLayout->addWidget(rbInOrder);
    modeLayout->addWidget(rbSeries);
    chRecurse = new QCheckBox(QStringLiteral("Recurse subfolders"), this);
    chRecurse->setObjectName(QStringLiteral("chRecurse"));
    chIgnoreRepeat = new QCheckBox(QStringLiteral("Ignore repeat protection rules"), this);
    chIgnoreRepeat->setObjectName(QStringLiteral("chIgnoreRepeat"));
    lbPosition = new QLabel(QStringLiteral("Position:"), this);
    lbPosition->setObjectName(QStringLiteral("lbPosition"));
    edPosition = kit::NumberBox(this, "edPosition", 1, 2000000, lbPosition);
    btRepeat = kit::Button(this, "btRepeat", QStringLiteral("Repeat protection..."));
    btCreateEvent = kit::Button(this, "btCreateEvent", QStringLiteral("Create event..."));
    btCreateEvent->hide();

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(Edit1, 1);
    pathRow->addWidget(btPlaylist);
    pathRow->addWidget(btFolder);
    auto* posRow = new QHBoxLayout;
    posRow->addWidget(lbPosition);
    posRow->addWidget(edPosition);
    posRow->addStretch();
    auto* options = new QVBoxLayout;
    options->addWidget(chRecurse);
    options->addWidget(chIgnoreRepeat);
    options->addLayout(posRow);
    options->addWidget(btRepeat, 0, Qt::AlignLeft);
    options->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(modes);
    middle->addLayout(options, 1);
    QPushButton* help = nullptr;
    QBoxLayout* buttons = kit::OkCancelRow(this, &btOK, &btCancel, QStringLiteral("::/using_track_list.htm"), &help);
    btHelp = help;
    buttons->insertWidget(1, btCreateEvent);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addLayout(pathRow);
    main->addLayout(middle);
    main->addLayout(buttons);
    setTabOrder(Edit1, btPlaylist);
    setTabOrder(btPlaylist, btFolder);
    setTabOrder(btFolder, rbRandom);
    setTabOrder(rbRandom, rbInOrder);
    setTabOrder(rbInOrder, rbSeries);
    setTabOrder(rbSeries, chRecurse);
    setTabOrder(chRecurse, chIgnoreRepeat);
    setTabOrder(chIgnoreRepeat, edPosition);
    setTabOrder(edPosition, btRepeat);
    setTabOrder(btRepeat, btCreateEvent);
    setTabOrder(btCreateEvent, btOK);
    setTabOrder(btOK, btCancel);
    setTabOrder(btCancel, btHelp);

    // The starting values are set before the signals are connected, so they neither run
    // ModeChanged nor mark the position as changed by the user.
    rbRandom->setChecked(true);
    edPosition->setValue(1);
    com_settings::TranslateForm(this, QStringLiteral("TrackList.Captions"), false);

    connect(btPlaylist, &QPushButton::clicked, this, [this] {
        ui::FileDialogRequest r;
        r.mode = ui::FileDialogRequest::Open;
        r.filter = QStringLiteral("M3U Playlist|*.m3u;*.m3u8");
        QStringList files;
        if (ui::service().fileDialog(r, files) && !files.isEmpty()) Edit1->setText(files.first());
    });
    connect(btFolder, &QPushButton::clicked, this, [this] {
        // The current path goes in with the call, and the box is rewritten only if a folder was
        // chosen.
        QString folder = Edit1->text();
        if (hv_utils::SelectFolder(folder)) Edit1->setText(folder);
    });
    connect(btRepeat, &QPushButton::clicked, this, [this] { frm_repeat::ShowTrackListRepeatDialog(this); });
    connect(btCreateEvent, &QPushButton::clicked, this, [this] { CreateEventClick(); });
    connect(Edit1, &QLineEdit::textChanged, this, [this] { ModeChanged(); });
    // Switching the order toggles two radio buttons, so ModeChanged runs twice. It works only from
    // the current state of the controls, so the repeated run ends in the same result.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(rbRandom), static_cast<QAbstractButton*>(rbInOrder),
                               static_cast<QAbstractButton*>(rbSeries), static_cast<QAbstractButton*>(chRecurse)})
        connect(b, &QAbstractButton::toggled, this, [this] { ModeChanged(); });
    // This fires for setValue() from code as well as for typing, which is why PreFill resets the
    // flag as its last step.
    connect(edPosition, &QSpinBox::valueChanged, this, [this] { FPosChanged = true; });
}

void TfrmAddTrackList::showEvent(QShowEvent* AEvent) {
    com_settings::ApplyAuxFont(this);
    kit::NameAfterLabel(Edit1, Label1);
    kit::NameAfterLabel(edPosition, lbPosition);
    QDialog::showEvent(AEvent);
}

QString TfrmAddTrackList::Source() const { return Edit1->text(); }

int TfrmAddTrackList::Flags() const {
    // "In order" has no bit of its own: it is the absence of both 1 and 16. Series with subfolders
    // and ignored repeat rules gives 16 + 4 + 8 = 28, written as "1C" in the item.
    int flags = rbRandom->isChecked() ? 1 : rbSeries->isChecked() ? 16 : 0;
    if (chRecurse->isChecked()) flags |= 4;
    if (chIgnoreRepeat->isChecked()) flags |= 8;
    return flags;
}

// Has to run before the dialog is shown, also for a new item, because it sets the position that
// accept() later compares with.
void TfrmAddTrackList::PreFill(const QString& AItem) {
    if (AItem.isEmpty()) {
        rbRandom->setChecked(true);
        FPosition = 1;
    } else {
        Edit1->setText(hv_utils::GetTrackListSource(AItem));
        const int flags = hv_utils::GetTrackListFlags(AItem);
        chRecurse->setChecked(flags & 4);
        // Without bit 1 the order is first taken as "In order"; bit 16 below then overrides either
        // choice. For "1C" (28) the buttons go from in order to series.
        if (!(flags & 1)) rbInOrder->setChecked(true);
        else rbRandom->setChecked(true);
        if (flags & 16) rbSeries->setChecked(true);
        // Comes after the radio buttons, since toggling them runs ModeChanged, which may tick this
        // box. For a random item the item's own bit decides; for the other two orders the
        // ModeChanged call below ticks it again.
        chIgnoreRepeat->setChecked(flags & 8);
        // The list counts positions from 0 and the dialog from 1, so a stored 4 is shown as 5.
        // FPosition keeps the unclamped value; only the box is limited to its range.
        FPosition = TrackList::Instance().GetPositionInList(AItem) + 1;
    }
    edPosition->setValue(std::clamp(FPosition, 1, 2000000));
    ModeChanged();
    // Must stay last: setting the box above may have raised the flag, and accept() would take that
    // for a change by the user.
    FPosChanged = false;
}

// In order and series always ignore the repeat rules, so the box is ticked and locked for them.
// Going back to random unlocks it but leaves it ticked. The position has a meaning only in the two
// ordered modes.
void TfrmAddTrackList::ModeChanged() {
    const bool ordered = rbInOrder->isChecked() || rbSeries->isChecked();
    if (ordered) chIgnoreRepeat->setChecked(true);
    chIgnoreRepeat->setEnabled(!ordered);
    lbPosition->setEnabled(ordered);
    edPosition->setEnabled(ordered);
    btCreateEvent->setVisible(ordered && !Source().isEmpty());
}

void TfrmAddTrackList::accept() {
    if (Source().isEmpty()) {
        hv_utils::MyMessageBox(QStringLiteral("Please select playlist/folder."), QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
        Edit1->setFocus();
        return;
    }
    // An in-order list without subfolders ends in "*8", since ModeChanged has forced the ignore
    // bit; plain random ends in "*1".
    _res = Source() + QLatin1Char('*') + QString::number(Flags(), 16).toUpper();
    const bool ordered = rbInOrder->isChecked() || rbSeries->isChecked();
    // The position is written only if the box was changed, differs from the loaded value and the
    // order still uses it; the user may have edited it and then gone back to random. A shown 8 is
    // passed as 7. A failure only warns: the dialog closes with the item all the same.
    if (FPosChanged && edPosition->value() != FPosition && ordered &&
        !TrackList::Instance().SetPositionInList(_res, edPosition->value() - 1))
        hv_utils::MyMessageBox(QStringLiteral("Setting position for the Track List failed. Possible causes: the Track List "
                                              "did not play yet ot track source is empty."),
                               QStringLiteral("Position"), ui::MB_OK | ui::MB_ICONWARNING);
    QDialog::accept();
}

// The source is not checked here because ModeChanged shows the button only for an ordered mode
// with a non-empty path. A series without subfolders yields "series advance <path>*18", as 16 + 8
// is 18 in hexadecimal.
void TfrmAddTrackList::CreateEventClick() {
    const QString line =
        QStringLiteral("series advance ") + Source() + QLatin1Char('*') + QString::number(Flags(), 16).toUpper();
    if (EventRes) {
        _res = line;
        // Calls the base class directly: this class's accept() would overwrite _res with the plain
        // item text and could also move the position.
        QDialog::accept();
        return;
    }
    // The event editor of the main scheduler frame opens with this action; the dialog stays.
    workareas::Host().NewSchedulerEvent(line);
}

namespace frm_addtracklist {

bool ShowAddTrackListDialog(QString& ItemText, const QString& Item, bool AEventRes, QWidget* AOwner) {
    // Item must not be the same string as ItemText, or this would empty it before PreFill reads
    // it.
    ItemText.clear();
    TfrmAddTrackList dlg(AOwner ? AOwner : kit::DialogOwner());
    dlg.EventRes = AEventRes;
    dlg.PreFill(Item);
    if (dlg.exec() != QDialog::Accepted) return false;
    // With AEventRes set this can be either the item or the "series advance" command line,
    // depending on the button that closed the dialog.
    ItemText = dlg._res;
    return true;
}

} // namespace frm_addtracklist
