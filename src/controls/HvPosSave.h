// Remembers a form's position, size and maximised state in a section (Key) of an INI file
// (IniFileName) and puts the form back there when it is shown again.
//
// File layout, one section per window, the keys written in this order, each a decimal
// integer: "X" and "Y" (left and top), "W" and "H" (width and height, 0 when maximised),
// "S" (1 maximised, else 0; only 1 counts as maximised when read). windowpos.ini of the data
// folder holds the placements shared by every profile ("CV.VideoWindow", "CV.EventActions",
// "CVSongRequest"); the profile file's ".notespos" companion holds those that follow the
// profile ("CV.ZoneD", "CV.Stats", "CV.PlaybackQueue", "CV.NotesWindowPos").
//
// What a caller relies on:
// - the owner must be a form (a top-level widget); another owner is refused with
//   std::invalid_argument;
// - RestorePos reads the section (a missing file, section or key, or a value that is no
//   integer, gives the form's current value) and applies it: S 1 maximises and keeps the
//   normal size; otherwise the form gets the normal state, position and size. Under Wayland
//   a program cannot place its windows: the size and state apply, the position where the
//   platform allows. Only then may SavePos write (CanWrite);
// - SavePos writes nothing before a RestorePos or with an empty IniFileName, and ignores a
//   file that cannot be written (the next save tries again).
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class THvPosSave : public QObject {
    Q_OBJECT
public:
    explicit THvPosSave(QObject* AOwner);

    QString IniFileName;
    QString Key;
    bool CanWrite = false;

    void RestorePos();
    void SavePos();

private:
    QPointer<QWidget> FForm;
};
