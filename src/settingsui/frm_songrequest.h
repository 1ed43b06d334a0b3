// "Requested songs": the song-request frame as a window of its own, at most one, placed where
// it was last ("CVSongRequest" in windowpos.ini); Close and Escape close and free it.
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TSongRequestFrm;
}
class THvPosSave;
class TSongRequestFr;

class TSongRequestFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSongRequestFrm(QWidget* AParent = nullptr);
    ~TSongRequestFrm() override;
    TSongRequestFr* SongRequestFr1() const;
    THvPosSave* HvPosSave1 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void done(int AResult) override;

private:
    std::unique_ptr<Ui::TSongRequestFrm> FUi;
    bool FShown = false;
};

namespace frm_songrequest {
void ShowSongRequestsWindow();
// The open window, or null.
TSongRequestFrm* SongRequestsWindow();
} // namespace frm_songrequest
