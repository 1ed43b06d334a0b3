// The notes window's share of the profile: its editor font, its simple mode and the file its
// position is kept in.
#include "plmain_core.h"

#include "com_settings_datafolder.h"
#include "com_settings_profile.h"

namespace plmain {

namespace {
TNotesWindowSeam g_notes;
} // namespace

TNotesWindowSeam& NotesWindowSeam() { return g_notes; }

void SaveNotesView(TProfile& AProfile) {
    if (g_notes.EditorFont) AProfile.NotesFont = g_notes.EditorFont();
    if (g_notes.SimpleMode) AProfile.NotesReadTag = g_notes.SimpleMode();
}

void LoadNotesView(const TProfile& B, const QString& AFileName) {
    if (g_notes.SetEditorFont) g_notes.SetEditorFont(B.NotesFont);
    // Without a file (the default profile) the window keeps the file it has.
    if (g_notes.SetPosFileName && !AFileName.isEmpty()) g_notes.SetPosFileName(com_settings::GetNotesPosFileName(AFileName));
    if (g_notes.SetSimpleMode) g_notes.SetSimpleMode(B.NotesReadTag);
}

} // namespace plmain
