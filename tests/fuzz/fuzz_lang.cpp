// Language files: the program's strings and the translation of a form's captions, tool tips
// and texts, from a file as the program reads them; the same bytes as a folder's "name" file.
// fuzz-cap: none
#include "fuzz_common.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "com_settings_lang.h"
#include "lang_1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString fn = fuzz::WriteInput(QStringLiteral("fuzz.lng"), data, size);
    com_settings::LoadLangStringsFrom(fn);
    // The same bytes as a language folder's "name" file.
    const QString name = fuzz::WriteInput(QStringLiteral("Lang/Xx/name"), data, size);
    (void)com_settings::ReadLanguageName(QFileInfo(name).path());

    // One form for the whole run: Qt loads its fonts once, on the first widgets.
    static QWidget form;
    static bool built = [] {
        form.setObjectName(QStringLiteral("Form1"));
        auto* box = new QGroupBox(&form);
        box->setObjectName(QStringLiteral("GroupBox1"));
        auto* label = new QLabel(box);
        label->setObjectName(QStringLiteral("Label1"));
        auto* button = new QPushButton(&form);
        button->setObjectName(QStringLiteral("Button1"));
        return true;
    }();
    (void)built;
    lang_1::TranslateComponent(&form, fn, QStringLiteral("Form1"), QStringLiteral("Caption"), true);
    lang_1::TranslateComponent(&form, fn, QStringLiteral("Form1"), QStringLiteral("Hint"), false);
    com_settings::ResetLangStrings();
    return 0;
}
