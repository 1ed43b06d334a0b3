/*
 * Edits a text-to-speech item: the text, a speed from -9 to 9 and a voice. The constructor fetches
 * the voices through a replaceable lister, PreFill selects the values of an existing item, and
 * ItemText joins the controls into one "TTS=" line, used both for the Test button and for the
 * result on OK. The voice box and FVoiceIds run in parallel, so an index in one is valid for the
 * other.
 */
#include "frm_addtts.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "frames_services.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "speech.h"
#include "tool_dialog_kit.h"
#include "ui_service.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

namespace frm_addtts {
namespace {
// Appends to AVoices and returns the error text, which is empty on success. Entries may have been
// added even when an error comes back, so the caller must look at the text first.
QString ListSpeechEngineVoices(std::vector<std::pair<QString, QString>>& AVoices) {
    std::vector<platform::sound::SpeechVoice> voices;
    const std::string error = platform::sound::listSpeechVoices(voices);
    for (const auto& v : voices) AVoices.emplace_back(QString::fromStdString(v.id), QString::fromStdString(v.description));
    return QString::fromStdString(error);
}
// Holds the one lister shared by all dialogs. As a static inside the function it is set up on
// first use, so SetVoiceLister can be called at any time.
TVoiceLister& Lister() {
    static TVoiceLister l = &ListSpeechEngineVoices;
    return l;
}
} // namespace
// An empty lister restores the speech engine's own. The voices are read in the dialog's
// constructor, so a change affects only dialogs created afterwards.
void SetVoiceLister(TVoiceLister ALister) { Lister() = ALister ? std::move(ALister) : TVoiceLister(&ListSpeechEngineVoices); }
} // namespace frm_addtts

TAddTTSFrm::TAddTTSFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("AddTTSFrm"));
    setWindowTitle(QStringLiteral("Text-to-Speech"));
    Label1 = new QLabel(QStringLiteral("Text:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setTabChangesFocus(true);
    Memo1->setMinimumSize(380, 120);
    Label1->setBuddy(Memo1);
    kit::NameAfterLabel(Memo1, Label1);
    btFile = kit::Button(this, "btFile", QStringLiteral("Text file..."));
    Label2 = new QLabel(QStringLiteral("Speed:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (int r = -9; r <= 9; ++r) ComboBox1->addItem(QString::number(r));
    // The entries start at -9, so the index is the speed plus 9, and index 9 is speed 0.
    ComboBox1->setCurrentIndex(9);
    Label2->setBuddy(ComboBox1);
    kit::NameAfterLabel(ComboBox1, Label2);
    Label3 = new QLabel(QStringLiteral("Voice:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    cbVoices = new QComboBox(this);
    cbVoices->setObjectName(QStringLiteral("cbVoices"));
    cbVoices->setMinimumWidth(240);
    Label3->setBuddy(cbVoices);
    kit::NameAfterLabel(cbVoices, Label3);
    btTest = kit::Button(this, "btTest", QStringLiteral("Test"));

    // The voices: "(Default)" (no id) first.
    std::vector<std::pair<QString, QString>> voices;
    const QString error = frm_addtts::Lister()(voices);
    if (!error.isEmpty()) {
        // A partly filled list is thrown away on an error. The dialog stays usable with the
        // default voice alone.
        voices.clear();
        hv_utils::MyMessageBox(QStringLiteral("Error getting voices list: ") + error, QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
    }
    cbVoices->addItem(QStringLiteral("(Default)"));
    FVoiceIds << QString();
    for (const auto& [id, description] : voices) {
        // Both lists must grow together and keep this order; sorting the box alone would pair
        // descriptions with the wrong ids.
        cbVoices->addItem(description);
        FVoiceIds << id;
    }
    cbVoices->setCurrentIndex(0);

    connect(btFile, &QPushButton::clicked, this, [this] {
        ui::FileDialogRequest r;
        r.mode = ui::FileDialogRequest::Open;
        r.filter = QStringLiteral("Text files|*.txt|All files|*.*");
        QStringList files;
        // The path of the chosen file becomes the text, not the file's contents.
        if (ui::service().fileDialog(r, files) && !files.isEmpty()) Memo1->setPlainText(files.first());
    });
    connect(btTest, &QPushButton::clicked, this, [this] {
        // The service is optional; when none is set, the button does nothing.
        if (const auto& show = frames_services::Services().ShowPrelistenWindow) show(ItemText(), nullptr);
    });

    auto* textRow = new QHBoxLayout;
    textRow->addWidget(Label1);
    textRow->addStretch();
    textRow->addWidget(btFile);
    auto* form = new QFormLayout;
    form->addRow(Label2, ComboBox1);
    auto* voiceRow = new QHBoxLayout;
    voiceRow->addWidget(cbVoices, 1);
    voiceRow->addWidget(btTest);
    form->addRow(Label3, voiceRow);
    auto* main = new QVBoxLayout(this);
    main->addLayout(textRow);
    main->addWidget(Memo1);
    main->addLayout(form);
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel));
    setTabOrder(Memo1, btFile);
    setTabOrder(btFile, ComboBox1);
    setTabOrder(ComboBox1, cbVoices);
    setTabOrder(cbVoices, btTest);
    setTabOrder(btTest, btOK);
    setTabOrder(btOK, btCancel);
    com_settings::TranslateForm(this, QStringLiteral("AddTTS.Captions"), false);
}

void TAddTTSFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("AddTTS.Captions"), false);
    com_settings::ApplyAuxFont(this);
    kit::NameAfterLabel(Memo1, Label1);
    kit::NameAfterLabel(ComboBox1, Label2);
    kit::NameAfterLabel(cbVoices, Label3);
    QDialog::showEvent(AEvent);
}

void TAddTTSFrm::PreFill(const QString& AItem) {
    Memo1->setPlainText(hv_utils::GetTTSText(AItem));
    const int speed = ComboBox1->findText(QString::number(hv_utils::GetTTSRate(AItem)));
    // A speed outside -9 to 9 is not in the list and falls back to 0.
    ComboBox1->setCurrentIndex(speed >= 0 ? speed : ComboBox1->findText(QStringLiteral("0")));
    const QString voice = hv_utils::GetTTSVoice(AItem);
    if (!voice.isEmpty())
        if (const qsizetype i = FVoiceIds.indexOf(voice); i > 0) cbVoices->setCurrentIndex(int(i));
}

QString TAddTTSFrm::ItemText() const {
    const int rate = ComboBox1->currentText().toInt(); // a non-number reads as 0
    const int v = cbVoices->currentIndex();
    // The default entry, or no selection, adds nothing; any other voice adds a colon and its id.
    const QString voice = v > 0 && v < FVoiceIds.size() ? QLatin1Char(':') + FVoiceIds[v] : QString();
    QString text = Memo1->toPlainText();
    // The pair is replaced before the single line feed so that it becomes one blank and leaves no
    // carriage return behind. The item has to stay on one line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The sign is written separately so that 0 and positive speeds carry a "+". Speed -3, voice id
    // "v1" and the text "Hello" give "TTS=-3:v1;Hello"; speed 0 with the default voice gives
    // "TTS=+0;Hello". Voice and text go into one arg() call, so a "%1" inside the voice id is not
    // taken for a place marker.
    return QStringLiteral("TTS=%1%2%3;%4")
        .arg(rate < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(std::abs(rate))
        .arg(voice, text);
}

namespace frm_addtts {

bool ShowAddTTSDialog(QString& ItemText, const QString& Item, QWidget* AOwner) {
    // Clears the result for the Cancel case; Item must be a different string, as PreFill still
    // reads it.
    ItemText.clear();
    TAddTTSFrm dlg(AOwner ? AOwner : kit::DialogOwner());
    dlg.PreFill(Item);
    if (dlg.exec() != QDialog::Accepted) return false;
    ItemText = dlg.ItemText();
    return true;
}

} // namespace frm_addtts
