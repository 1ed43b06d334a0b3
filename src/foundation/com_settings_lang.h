// The program's fixed messages: 75 numbered texts with built-in defaults, replaced at
// start-up by the "Strings" section ("s0" ... "s74") of the language file.
#pragma once
#include <QString>
#include <array>

class QObject;

namespace com_settings {

inline constexpr int kLangStringCount = 75;

// The fixed messages (read on any thread once start-up has loaded them).
extern std::array<QString, kLangStringCount> LangStrings;

// The built-in text of message i (empty for unused numbers and out of range).
QString BuiltInLangString(int i);
// Fills LangStrings from the section "Strings" of `langFile`: each key "s<i>" replaces its
// text, a missing key or file keeps the current text; tabs become line breaks (CR LF).
void LoadLangStringsFrom(const QString& langFile);
// Puts the built-in texts back.
void ResetLangStrings();
// The display name of the language folder `folder`: the first line of its file "name" (UTF-8,
// a byte-order mark skipped); empty when the file is missing, unreadable or its first line is
// empty. Reads at most the file's first 4 KiB.
QString ReadLanguageName(const QString& folder);

// The help file of the current language: program folder + "Lang/<language folder>/help.chm"
// (the language folder "En" while no system settings exist). Help topics are this + "::/page".
QString HelpFileName();

// Translates a form (or frame) from the program's language file: lang_1::TranslateComponent
// with the property "Caption".
void TranslateForm(QObject* Form, const QString& Section, bool WithFrames);
// The track-tag dialogs' preparation: TranslateForm with "TagsList.Captions", without frames.
void TranslateTagsListForm(QObject* AForm);

} // namespace com_settings
