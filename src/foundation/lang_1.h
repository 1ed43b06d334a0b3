// Run-time translation of forms and frames from a language file (an INI file per language).
//
// Components are found by object name. A frame is a widget marked with
// hv_utils::kFrameProperty; the components inside it belong to the frame, not to its form.
#pragma once
#include <QString>

class QObject;

namespace lang_1 {

// Translates `root` (a form or a frame): the captions of the named components from
// `section` (key "@" = the form's own caption), then whole texts through the section
// "TranslationStrings". `propName` "Caption" is a label's or button's text, a group box's
// or menu's title, a tab page's tab text or a window's title; "Hint" is the tool tip; any
// other name is the object's property of that name. With `withFrames` the frames directly
// on `root` are translated with the same keys. A missing or unreadable file changes nothing.
void TranslateComponent(QObject* root, const QString& langFile, const QString& section, const QString& propName,
                        bool withFrames);

// The text property `propName` of `obj` as TranslateComponent reads and writes it;
// false when the object has none.
bool GetTextProp(const QObject* obj, const QString& propName, QString& value);
bool SetTextProp(QObject* obj, const QString& propName, const QString& value);

// Removes enclosing single quotes; a doubled quote inside stands for one. A value that is not
// enclosed is returned as it is.
QString DequoteValue(const QString& value);

} // namespace lang_1
