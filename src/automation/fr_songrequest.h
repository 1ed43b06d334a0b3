// The song-request frame: the waiting and played requests (artist, title, message, age), the
// message of the selected one, refresh, clear, and "To playlist". Frames register themselves
// so that the request list can refill or repaint all of them (UpdateRequestFrames).
#pragma once
#include <QAbstractTableModel>
#include <QFrame>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeView;
class TPlayback;

namespace platform {
class Timer;
}

// One row per request of the list.
class TSongRequestModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Reads artist and title of every request again.
    void Refill();
    // The age column again (only while the rows match the list).
    void RefreshAges();
    void Repaint();
    QStringList Captions{QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("Message"),
                         QStringLiteral("Requested")};

private:
    struct TRow {
        QString Artist, Title;
    };
    QList<TRow> FRows;
};

class TSongRequestFr : public QFrame {
    Q_OBJECT
public:
    explicit TSongRequestFr(QWidget* AOwner = nullptr);
    ~TSongRequestFr() override;

    // Translates the frame ("SongRequest.Captions", column captions "c0".."c3").
    void Init();
    void UpdateList();
    void Repaint();

    void Button1Click();
    void Button2Click();
    void Button4Click();
    void btHelpClick();
    void Timer1Timer();

    TSongRequestModel* Model() const { return FModel; }
    QTreeView* ListView1 = nullptr;
    QPlainTextEdit* mMessage = nullptr;

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void ListView1SelectItem();
    int SelectedRow() const;

    TSongRequestModel* FModel = nullptr;
    std::unique_ptr<platform::Timer> Timer1;
};

namespace fr_songrequest {

// Every request frame refills (Full) or repaints.
void UpdateRequestFrames(bool Full);
// The player whose current track is drawn bold and whose list "To playlist" fills (default:
// the data module's main player).
void SetMainPlayerProvider(std::function<TPlayback*()> AProvider);

} // namespace fr_songrequest
