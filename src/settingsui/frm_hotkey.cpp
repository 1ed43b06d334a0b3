/*
 * Edits the current profile's hot-key table directly, with no separate store step. RefreshControls
 * copies the table into the controls, SwitchRow flips the sign of an entry, and CaptureKey puts a
 * new code in. Capturing is the state in which H points to a key control: StartCapture sets it,
 * and CancelCapture clears it. An event filter on the window and its children passes key presses
 * to HandleKey before the focused control acts on them. FUpdating keeps the refresh from writing
 * back through the check boxes.
 */
#include "frm_hotkey.h"

#include "HvHotKey.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "hv_utils_dpi.h"
#include "hv_vkeys.h"
#include "ui_frm_hotkey.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <cstdlib>

namespace {

// Clears itself when the window is destroyed, so closing by any route leaves no dangling pointer.
QPointer<TfrmHK> g_window;

// The row for a mouse gesture: its caption is fixed and it never starts a capture.
constexpr int kPrelistenRow = 13;
constexpr int kUnusedRow = 12;
// The second key of the action in row 1. It is switched together with that row, so the check box
// of row 1 stands for both.
constexpr int kSecondPlayKey = 9;

bool IsRow(int I) { return I >= 1 && I < TfrmHK::kRows && I != kUnusedRow; }

} // namespace

namespace frm_hotkey {

// Named codes come first, then computed ranges: 101 gives "NUM 5" (101 - 96) and 116 gives "F5"
// (116 - 111). Other codes up to 0xFFFF show as their own character, so 65 is "A"; 0 gives an
// empty caption.
QString KeyName(int AVK) {
    struct TName {
        int Code;
        const char* Name;
    };
    static const TName kNames[] = {
        {5, "X1"},        {6, "X2"},       {8, "Bkspc"},    {12, "Clr"},      {13, "Enter"},  {19, "Pause"},
        {32, "Space"},    {33, "PgUp"},    {34, "PgDn"},    {35, "End"},      {36, "Home"},   {41, "Select"},
        {42, "Print"},    {45, "Insert"},  {46, "Delete"},  {47, "Help"},     {106, "NUM *"}, {107, "NUM +"},
        {109, "NUM -"},   {110, "NUM ."},  {111, "NUM /"},  {144, "NumLk"},   {145, "ScrlLk"}, {173, "Mute"},
        {174, "VolDn"},   {175, "VolUp"},  {176, "NextTrk"}, {177, "PrevTrk"}, {178, "Stop"},  {179, "Pl/Pau"},
        {180, "Mail"},    {181, "Select"}, {182, "App1"},   {183, "App2"},    {187, "="},     {188, ","},
        {189, "-"},       {190, "."},      {191, "/"},      {192, "`"},       {220, "\\"},    {246, "Attn"},
        {247, "CrSel"},   {248, "ExSel"},  {250, "Play"},   {251, "Zoom"},
    };
    for (const TName& n : kNames)
        if (n.Code == AVK) return QLatin1String(n.Name);
    if (AVK >= 96 && AVK <= 105) return QStringLiteral("NUM %1").arg(AVK - 96);
    if (AVK >= 112 && AVK <= 135) return QStringLiteral("F%1").arg(AVK - 111);
    if (AVK <= 0 || AVK > 0xFFFF) return {};
    return QString(QChar(AVK));
}

// Escape (27), the arrows (37-40) and Shift, Ctrl and Alt (16-18) fall outside the ranges, so
// pressing them during a capture changes nothing.
bool IsAssignable(int AVK) {
    static const int kRanges[][2] = {{5, 6},     {8, 8},     {12, 13},   {19, 19},   {32, 36},   {41, 42},
                                     {45, 57},   {65, 90},   {96, 107},  {109, 135}, {144, 145}, {173, 183},
                                     {187, 192}, {220, 220}, {246, 248}, {250, 251}};
    for (const auto& r : kRanges)
        if (AVK >= r[0] && AVK <= r[1]) return true;
    return false;
}

TfrmHK* HotKeysWindow() { return g_window.data(); }

void ShowHotKeysWindow(QWidget* APopupParent) {
    // close() only schedules the deletion, so the old window is deleted at once; if it is already
    // gone, deleting null does nothing.
    if (g_window) g_window->close();
    delete g_window.data();
    auto* w = new TfrmHK(APopupParent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // Translation must precede show(), because showEvent copies the label texts to the check
    // boxes.
    com_settings::TranslateForm(w, QStringLiteral("Hotkey.Captions"), false);
    g_window = w;
    w->show();
}

} // namespace frm_hotkey

TfrmHK::TfrmHK(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TfrmHK>()) {
    FUi->setupUi(this);
    // Modeless, above its popup parent.
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    chAll = FUi->chAll;
    pnlCapture = FUi->pnlCapture;
    Button1 = FUi->Button1;
    for (int i = 1; i < kRows; ++i) {
        if (!IsRow(i)) continue;
        // Controls are found by object name, so "HotKey5" and "CheckBox5" in the form must carry
        // the index of their table entry.
        HotKeys[size_t(i)] = findChild<THvHotKey*>(QStringLiteral("HotKey%1").arg(i));
        CheckBoxes[size_t(i)] = findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(i));
        if (THvHotKey* h = HotKeys[size_t(i)]) h->setFixedSize(hv_utils::ScaleDPI(90), hv_utils::ScaleDPI(21));
        if (THvHotKey* h = HotKeys[size_t(i)]; h && i != kPrelistenRow) {
            h->OnClick = [this, i](QObject*) { StartCapture(i); };
        }
        if (QCheckBox* c = CheckBoxes[size_t(i)])
            connect(c, &QCheckBox::toggled, this, [this, i](bool AOn) {
                if (!FUpdating) SwitchRow(i, AOn);
            });
    }
    HotKeys[kPrelistenRow]->SetCaption(QStringLiteral("Alt+Click"));
    connect(chAll, &QCheckBox::clicked, this, [this](bool AOn) { chAllClick(AOn); });
    connect(Button1, &QPushButton::clicked, this, [this] { close(); });
    // The window sees every key first.
    installEventFilter(this);
    // Key presses go to the focused child first, so each child needs the filter too. Controls
    // added after this point would not have it.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    RefreshControls();
}

TfrmHK::~TfrmHK() = default;

// Looked up on each call, so edits go to the profile that is current at that moment; null without
// one.
TIntegerArr* TfrmHK::Keys() const {
    TProfile* p = com_settings::CurrentProfile();
    return p ? p->HotKeys() : nullptr;
}

// Gives -1 for null as well, which is how a missing capture or a focus elsewhere is recognised.
int TfrmHK::IndexOf(const THvHotKey* AControl) const {
    for (int i = 1; i < kRows; ++i)
        if (HotKeys[size_t(i)] && HotKeys[size_t(i)] == AControl) return i;
    return -1;
}

void TfrmHK::showEvent(QShowEvent* AEvent) {
    com_settings::ApplyAuxFont(this);
    // The rows take the translated captions of the hidden labels.
    for (int i = 1; i <= 14; ++i) {
        const QLabel* l = findChild<QLabel*>(QStringLiteral("Label%1").arg(i));
        if (l && IsRow(i) && CheckBoxes[size_t(i)]) CheckBoxes[size_t(i)]->setText(l->text());
    }
    // Runs after the captions are set, since it takes the accessible names from the check boxes.
    RefreshControls();
    QDialog::showEvent(AEvent);
}

void TfrmHK::RefreshControls() {
    TProfile* p = com_settings::CurrentProfile();
    if (!p) return;
    // Completes the table first, as the loop below reads entries up to 17.
    p->CheckHotKeys();
    TIntegerArr* keys = p->HotKeys();
    const auto value = [keys](int I) { return keys->GetItem(I)->Value; };
    // setChecked fires toggled; without this flag SwitchRow would write the shown state back, and
    // row 1 could switch on a second key that is off.
    FUpdating = true;
    for (int i = 1; i < kRows; ++i) {
        if (!IsRow(i)) continue;
        THvHotKey* h = HotKeys[size_t(i)];
        QCheckBox* c = CheckBoxes[size_t(i)];
        if (i != kPrelistenRow) h->SetCaption(frm_hotkey::KeyName(std::abs(value(i))));
        if (c && i != 1) c->setChecked(value(i) >= 0);
        // A screen reader names the key control after its row and reads the key.
        const QString row = c ? c->text() : FUi->lSecondKey->text();
        h->setAccessibleName(row);
        h->setAccessibleDescription(h->Caption());
    }
    // Row 1 counts as on when either of its keys is: -80 in entry 1 and 179 in entry 9 still show
    // a tick.
    CheckBoxes[1]->setChecked(value(1) >= 0 || value(kSecondPlayKey) >= 0);
    FUpdating = false;
}

void TfrmHK::StartCapture(int AIndex) {
    if (!IsRow(AIndex) || AIndex == kPrelistenRow) return;
    H = HotKeys[size_t(AIndex)];
    pnlCapture->show();
    H->setFocus();
}

void TfrmHK::CancelCapture() {
    H = nullptr;
    pnlCapture->hide();
}

bool TfrmHK::CaptureKey(int AVK) {
    TIntegerArr* keys = Keys();
    const int row = IndexOf(H);
    if (!keys || row < 0 || !frm_hotkey::IsAssignable(AVK)) return false;
    // Read before the loop, which may clear this very row. Capturing 65 on a row holding -65 sets
    // it to 0 and then back to -65, so the action stays off.
    const bool off = keys->GetItem(row)->Value < 0;
    // A key belongs to one action only.
    for (int i = 1; i < kRows; ++i)
        if (IsRow(i) && std::abs(keys->GetItem(i)->Value) == AVK) keys->GetItem(i)->Value = 0;
    keys->GetItem(row)->Value = off ? -AVK : AVK;
    // H is needed here, so the capture may end only afterwards; the refresh then shows the rows
    // that lost their key.
    H->SetCaption(frm_hotkey::KeyName(AVK));
    CancelCapture();
    RefreshControls();
    return true;
}

void TfrmHK::SwitchRow(int AIndex, bool AOn) {
    TIntegerArr* keys = Keys();
    if (!keys || !IsRow(AIndex)) return;
    // Taking the absolute value first makes repeated calls harmless: 65 becomes -65 and stays so.
    // An entry of 0 remains 0 either way.
    const auto apply = [keys, AOn](int I) {
        const int v = std::abs(keys->GetItem(I)->Value);
        keys->GetItem(I)->Value = AOn ? v : -v;
    };
    apply(AIndex);
    if (AIndex == 1) apply(kSecondPlayKey);
}

// The table changes through the toggled signals, so only boxes that really change reach SwitchRow.
// The second play key follows row 1.
void TfrmHK::chAllClick(bool AOn) {
    for (int i = 1; i < kRows; ++i)
        if (IsRow(i) && i != kSecondPlayKey && CheckBoxes[size_t(i)]) CheckBoxes[size_t(i)]->setChecked(AOn);
}

bool TfrmHK::HandleKey(int AKey, Qt::KeyboardModifiers AModifiers) {
    if (Capturing()) {
        // Escape is tested first and ends the capture only; the window needs another press to
        // close.
        if (AKey == Qt::Key_Escape) CancelCapture();
        else CaptureKey(hv_vkeys::QtKeyToVK(AKey, AModifiers.testFlag(Qt::KeypadModifier)));
        return true; // nothing else sees a key during a capture
    }
    if (AKey == Qt::Key_Escape) {
        close();
        return true;
    }
    if (AKey == Qt::Key_Space)
        if (const int row = IndexOf(qobject_cast<THvHotKey*>(focusWidget())); row > 0) {
            StartCapture(row);
            return true;
        }
    return false;
}

bool TfrmHK::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        if (HandleKey(k->key(), k->modifiers())) return true;
    } else if (AEvent->type() == QEvent::ShortcutOverride && Capturing()) {
        AEvent->accept(); // a captured key is no shortcut
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}
