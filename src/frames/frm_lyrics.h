// The lyrics window ("Lyrics"): a track's lyrics in a read-only memo, one window per call,
// modeless, freed when closed (Escape closes it).
#pragma once
#include <QWidget>
#include <memory>

namespace Ui {
class TLyricsFrm;
}
class QPlainTextEdit;

class TLyricsFrm : public QWidget {
    Q_OBJECT
public:
    explicit TLyricsFrm(QWidget* AOwner = nullptr);
    ~TLyricsFrm() override;

    QPlainTextEdit* mLyrics = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TLyricsFrm> FUi;
};

namespace frm_lyrics {

// Opens a new lyrics window owned by AOwner (the main window; nullptr: none) with AText, every
// line break (LF, CR or CR LF) its own line. Returns at once; the window frees itself.
TLyricsFrm* ShowLyrics(const QString& AText, QWidget* AOwner = nullptr);

} // namespace frm_lyrics
