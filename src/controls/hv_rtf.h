// Rich text of the notepad: a reader and a writer of the RTF subset a rich-edit control
// keeps in notes (character runs with font, size, colour, bold, italic and underline;
// paragraphs with alignment and bullets; tabs and line breaks).
//
// The reader knows \rtf1, \ansicpg with \'hh, \uN with \ucN, the font and colour tables,
// \b \i \ul (and their ends), \f \fs \cf \plain, \pard \par \line \tab \ql \qc \qr \qj,
// bullets (\pntext and {\*\pn ... \pnlvlblt}) and the escaped characters; every other
// destination is skipped. Groups nest at most kMaxDepth deep and numbers are clamped, so no
// input crashes it; what it cannot read is reported and the caller shows it as plain text.
//
// The writer's output uses \ansicpg1252 with \'hh, \uN? for the rest, and reads back into the
// same runs and paragraphs.
#pragma once
#include <QByteArray>
#include <QString>

class QTextDocument;

namespace hv_rtf {

// Deepest group nesting the reader follows; deeper input is not read as RTF.
inline constexpr int kMaxDepth = 1000;

// True when the text starts (after white space) with "{\rtf".
bool IsRtf(const QByteArray& AData);
bool IsRtf(const QString& AText);

// Replaces the document's content with the RTF `AData` (bytes of a file: characters above
// 127 outside control words are bytes of the document's code page). False, with the
// document left as it was, when the data is not RTF or cannot be read.
bool ReadRtf(const QByteArray& AData, QTextDocument* ADoc);
// The same for RTF held in a string (characters above 127 are taken as they are).
bool ReadRtf(const QString& AText, QTextDocument* ADoc);

// The document as RTF (pure ASCII).
QByteArray WriteRtf(const QTextDocument* ADoc);

} // namespace hv_rtf
