// The event overview: which scheduler events start on a chosen day, and when.
//
// TEventOverview asks the engine's own due check (test mode) for every second of the day and
// every event that passes the profile's overview filters, records each start with a length
// in minutes, and draws the day as a strip of coloured blocks over an hour axis: one lane per
// event, lanes in the order the events first start. The analysis yields to the event loop at
// most every 200 ms; it works on the event list as it stood at its start and skips an event
// that left the list meanwhile. Results that name an event no longer in the list blank the
// drawing until the next analysis.
//
// TEventOverviewFrm ("Events") is the one modeless overview window of the run, hidden when
// closed; ShowEventOverview opens it for a scheduler frame, whose event a click selects and a
// double click opens in the event editor.
#pragma once
#include "clock.h"
#include "hv_colors.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class TEventOverviewFrm;
}
class QComboBox;
class QDateEdit;
class QLabel;
class QPainter;
class QProgressBar;
class QPushButton;
class QScrollArea;
class TSchedule;
class TSchedulerFr;

using platform::TDateTime;

// The block colours; the event at position i of the list takes entry i mod 20.
extern const std::array<TColor, 20> EventPalette;

class TEventOverview {
public:
    struct TEventLstItem {
        TSchedule* Sched = nullptr; // not owned; nullptr: no entry
        TDateTime StartAt = 0;
        qint32 Minutes = 0;
    };
    struct TPaintMapItem {
        QRectF Box; // real-valued edges; right and bottom are Box.right() / Box.bottom()
        TColor Color;
        TEventLstItem Entry;
    };
    using TNotifyEvent = std::function<void()>;

    TEventOverview();
    ~TEventOverview();
    TEventOverview(const TEventOverview&) = delete;
    TEventOverview& operator=(const TEventOverview&) = delete;

    // Analyses the day of ADate (returns when done or stopped).
    void DoProcessDay(TDateTime ADate);
    // Asks the running analysis to end after its current due check.
    void Stop();
    // Drops the paint map (and the image drawn from it): the next paint rebuilds both.
    void NeedRepaint();
    // Paints the overview into ARect (its top left taken as 0, 0), using APainter's font.
    void PaintTo(QPainter& APainter, const QRect& ARect);
    // The block at a point of the painted area: its entry with AIdx its paint-map index, or
    // no entry (Sched nullptr) and -1.
    TEventLstItem FindEventXY(double X, double Y, int& AIdx);
    // The event's display name, followed by " (" + its action lines joined by " / " + ")"
    // when it has a name.
    static QString GetEventDisplayName(const TSchedule& E);
    // The text with every line break replaced by " / ".
    static QString ActionText(const QString& S);
    // The starts as CSV ("Name,Start time,Action", rows by start time, CR LF): in the ANSI
    // code page, without a byte-order mark, when it holds every character; else UTF-8 with a
    // byte-order mark. A file that cannot be written shows its error in an "Error" box.
    void ExportCSV(const QString& FileName);
    // The starts as the CSV export writes them (while the results are valid).
    QByteArray CSVBytes();

    // The drawing plan for an area of W x H pixels above the time axis (kept until dropped).
    void BuildPaintMap(double W, int H);
    // The hour axis at Y over W pixels from X.
    static void PaintTimeAxis(QPainter& C, int X, int Y, int W);

    // Inner steps of the analysis (public for the window and its tests).
    void AddOccurrence(TDateTime Time, TSchedule* Event);
    bool PassesFilters(TSchedule& Event);
    qint32 GetEventMinutes(TSchedule& Event, TDateTime Time);
    void ReportProgress();

    const std::vector<TEventLstItem>& EventLst() const { return FEventLst; }
    const std::vector<TPaintMapItem>* PaintMap() const { return FPaintMap ? &*FPaintMap : nullptr; }
    TDateTime LastDate() const { return FLastDate; }
    bool NeedProcess() const { return FNeedProcess; }
    bool Done() const { return FDone; }
    qint64 ProgressCur() const { return FProgressCur; }
    qint64 ProgressMax() const { return FProgressMax; }

    TNotifyEvent FOnProgress, FOnProgressBegin, FOnProgressEnd;
    qint32 FHoverItem = -1;

private:
    // True when every event the results name is still in the list (else FNeedProcess is set).
    bool ResultsValid();
    // Removes the starts of an event that left the list during the analysis.
    void DropEvent(const TSchedule* Event);
    void SortByStart();
    // The sorted starts as CSV into AOut: in UTF-8 with a byte-order mark, or in the code page
    // (false, AOut unfinished, when a character does not fit it).
    bool CSVBytes(QByteArray& AOut, bool AUtf8);

    std::vector<TEventLstItem> FEventLst;
    std::optional<std::vector<TPaintMapItem>> FPaintMap;
    // The events of the results with the ids they had (a freed event's address may be reused).
    std::vector<std::pair<TSchedule*, QString>> FResultEvents;
    QImage FImage; // the paint map and the axis as last drawn, without the hover outline
    TDateTime FLastDate = 0;
    bool FNeedProcess = false;
    qint64 FProgressCur = 0;
    qint64 FProgressMax = 0;
    qint64 FLastProgressUpdate = 0;
    bool FStop = false;
    bool FDone = true;
    // Cleared by the destructor: an analysis whose object went away during a yield ends.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The paint box of the overview window: paints the overview, follows the mouse.
class TEventOverviewPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TEventOverviewPaintBox(QWidget* AParent = nullptr);
    std::function<void(QPainter&)> OnPaint;
    std::function<void(QPoint)> OnMouseMove, OnMouseUp, OnDblClick;
    std::function<void()> OnMouseLeave;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
};

class TEventOverviewFrm : public QDialog {
    Q_OBJECT
public:
    explicit TEventOverviewFrm(QWidget* AOwner = nullptr);
    ~TEventOverviewFrm() override;

    // Analyses the picker's day unless an analysis runs.
    void Analyze();
    // True while the frame that opened the window is alive and listed.
    bool FrameExists() const;
    // "Export...": the save dialog, then the CSV.
    void btExportClick();
    // "Filters...": the filter dialog.
    void btFiltersClick();
    void btHelpClick();
    // The day choice made by the operator.
    void cbDayChange();

    TEventOverview& Events() { return *FEvents; }

    QPointer<TSchedulerFr> FFrame; // not owned
    TEventOverview::TEventLstItem FLastClickEvent;

    QLabel* lbShowEvents;
    QComboBox* cbDay;
    QDateEdit* dpDate;
    QPushButton* btFilters;
    QPushButton* btAnalyze;
    QProgressBar* ProgressBar1;
    QPushButton* btStop;
    QPushButton* btExport;
    QPushButton* btHelp;
    QScrollArea* ScrollBox1;
    TEventOverviewPaintBox* PaintBox1;
    QLabel* lbEvent;
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void reject() override;

private:
    void FormShow();
    void AfterShow();
    void DoProgressBegin();
    void DoProgress();
    void DoProgressEnd();
    void SetEventText(const QString& AText);
    void PaintBoxMouseMove(QPoint P);
    void PaintBoxMouseUp(QPoint P);
    void PaintBoxDblClick();

    std::unique_ptr<Ui::TEventOverviewFrm> FUi;
    std::unique_ptr<TEventOverview> FEvents;
    QString FEventText; // lbEvent's whole text (the label shows it with a middle ellipsis)
};

namespace frm_eventoverview {

// The overview window, created on first use with AOwner as its owner; AFrame becomes the
// frame that clicks act on. Shown modeless.
TEventOverviewFrm* ShowEventOverview(QWidget* AOwner, TSchedulerFr* AFrame);
// The window when it exists.
TEventOverviewFrm* EventOverviewWindow();
// Frees the window (tests, program end).
void FreeEventOverview();
// "%.2d:%.2d" of the hours and minutes of AMinutes.
QString FormatHourLabel(int AMinutes);
// Fills the scheduler frames' "Events overview" hook.
void InstallEventOverview();
// The items of a combo box from the keys AKeyFormat (with %1 for the item's number) of
// ASection in ALangFile; each keeps its text when the key or the file is missing.
void TranslateItems(QComboBox* ABox, const QString& ALangFile, const QString& ASection, const QString& AKeyFormat);

} // namespace frm_eventoverview
