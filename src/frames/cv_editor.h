// Recognises a special item string (speech, track list, stream, timed pause, DTMF tones,
// teaser, comment, hour marker, line input, container) and opens the dialog that edits it.
#pragma once
#include <QString>

namespace cv_editor {

// 0: Item is no special item (NewItem and NewTitle empty). 1: a special item left unchanged
// (TestOnly, the dialog cancelled, or an hour marker, which has no dialog). 2: the dialog
// was confirmed; NewItem is the new item string and NewTitle its title. HideTitle hides the
// stream dialog's title controls. A confirmed stream goes to the top of the current
// profile's URL history (at most 20 lines).
int EditSpecialItem(const QString& Item, const QString& Title, QString& NewItem, QString& NewTitle, bool HideTitle,
                    bool TestOnly);

} // namespace cv_editor
