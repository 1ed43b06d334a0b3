// Start-up and settings reports of output initialisation errors (namespace cv_utils). The
// audio set-up installs the provider of its output table.
#pragma once
#include <QList>
#include <QString>

#include <functional>

namespace cv_utils {

// One output slot: its name ("Main", ...) and the error code of its last initialisation.
struct TOutputInitState {
    QString Name;
    qint32 InitResult = 0;
};
using TOutputInitProvider = std::function<QList<TOutputInitState>()>;

// Installs the provider (an empty one: no outputs).
void SetOutputInitProvider(TOutputInitProvider Provider);
// Reports "'<name>' Device init error: <description> (<code>)" with ReportPlaybackError for
// every output whose initialisation failed, or only output Index (-1 = all).
void ReportDeviceInitErrors(qint32 Index);

} // namespace cv_utils
