#pragma once
// The window's response actions, in its File menu: save the latest complete
// sweep as FRD (while the script measures by an exponential sweep, its
// newest measurement: the FRD, distortion and plot hold the sweep's results,
// the plot with its impulse response and gate), save its harmonic distortion as text (and, in the View menu,
// draw it over the response view), export the response report image (PNG or SVG), load an FRD
// file as a reference, Compare, and clear the reference; load a calibration
// file of the measuring chain (for both inputs) and clear it; load limits the
// response is judged against (drawn on the view, named in every output) and
// clear them; save the results file (export/results_json.h). The reference and the
// comparison are drawn on the response view by a pass after the view's own
// picture (views/response_layer.h).
//
// Thread safety: GUI thread only. The measured points come from the
// controller's point capture, which this object alone reads (one reader).

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "app/oscilloscope.h"
#include "export/limits_file.h"
#include "export/response_export.h"
#include "export/results_json.h"
#include "export/sweep_export.h"

class QAction;
class QMainWindow;
class QMenu;

namespace scopelab {

class SpectrumWidget;

class ResponseActions : public QObject {
    Q_OBJECT
public:
    // Adds the actions to `window`'s menu titled "File" (made when there is
    // none) and the reference pass to `spectrum`. The object is a child of `window`.
    ResponseActions(QMainWindow& window, Oscilloscope& controller, SpectrumWidget& spectrum);

    // The actions without their file dialogs. Each reports through done() or
    // failed(). A script measuring several channels saves a file a channel
    // beside `path` (app/channel_outputs.h) and plots every channel.
    bool saveFrd(const QString& path);
    bool saveDistortion(const QString& path);
    bool exportPlot(const QString& path);  // SVG for a name ending in .svg, PNG otherwise
    bool loadReference(const QString& path);
    void clearReference();
    void setCompare(bool on);
    // Reads a calibration file and divides it out of the precise outputs of
    // either input from now on; a file refused leaves the one before.
    bool loadCalibration(const QString& path);
    void clearCalibration();
    // Reads a limits file; the outputs and the view judge the response
    // against it from now on. A file refused leaves the one before.
    bool loadLimits(const QString& path);
    void clearLimits();
    bool saveResults(const QString& path);
    // The device menus the results file names the devices from.
    void setDeviceMenus(const PopupControl* input, const PopupControl* output);
    // The run as the results file holds it now.
    RunResults results();

    // What the outputs show now: the latest point set, the reference, Compare.
    ResponseShown shown();
    // True while the script measures by sweep (the outputs then hold its results).
    bool measuresBySweep() const { return controller_.sweepMeasurement().active(); }
    // The newest sweep measurement as the outputs show it.
    SweepShown sweepShownNow() const { return sweepShown(controller_.sweepMeasurement()); }
    const std::optional<ResponseReference>& reference() const { return reference_; }
    bool comparing() const { return compare_; }

    QAction* saveFrdAction() const { return saveFrd_; }
    QAction* saveDistortionAction() const { return saveDistortion_; }
    QAction* exportPlotAction() const { return exportPlot_; }
    // Checked: the exported plot has the distortion panel below the response.
    QAction* plotDistortionAction() const { return plotDistortion_; }
    // Checked (View menu): THD and H2 to H9 drawn over the response view, with
    // the distortion of the point under the pointer written at its foot.
    QAction* distortionCurvesAction() const { return distortionCurves_; }
    QAction* loadReferenceAction() const { return loadReference_; }
    QAction* compareAction() const { return compareAction_; }
    QAction* clearReferenceAction() const { return clearReference_; }
    QAction* loadCalibrationAction() const { return loadCalibration_; }
    QAction* clearCalibrationAction() const { return clearCalibration_; }
    QAction* loadLimitsAction() const { return loadLimits_; }
    QAction* clearLimitsAction() const { return clearLimits_; }
    QAction* saveResultsAction() const { return saveResults_; }
    const std::optional<ResponseLimits>& limits() const { return limits_; }

signals:
    // A one-line message for the status line.
    void done(const QString& message);
    // A one-line message naming what failed and why.
    void failed(const QString& message);

private:
    static QMenu* fileMenu(QMainWindow& window);
    // The folder dialog `dialog` showed last, else the Documents folder.
    QString startFolder(const QString& dialog) const;
    // A save dialog opened in `dialog`'s last folder on `name`; the folder of
    // the path chosen is kept. Empty when cancelled.
    QString askSavePath(const QString& title, const QString& dialog, const QString& name, const QString& filter);
    void referenceChanged();
    // done() with `message` (its %1 the path) when no file failed, else failed() with the first failure.
    bool reportChannelFiles(const std::vector<Status>& failures, const QString& message, const QString& path);

    QMainWindow& window_;
    Oscilloscope& controller_;
    SpectrumWidget& spectrum_;
    std::optional<ResponseReference> reference_;
    std::optional<ResponseLimits> limits_;
    const PopupControl* inputMenu_ = nullptr;
    const PopupControl* outputMenu_ = nullptr;
    bool compare_ = false;
    QAction* saveFrd_ = nullptr;
    QAction* saveDistortion_ = nullptr;
    QAction* exportPlot_ = nullptr;
    QAction* plotDistortion_ = nullptr;
    QAction* distortionCurves_ = nullptr;
    QAction* loadReference_ = nullptr;
    QAction* compareAction_ = nullptr;
    QAction* clearReference_ = nullptr;
    QAction* loadCalibration_ = nullptr;
    QAction* clearCalibration_ = nullptr;
    QAction* loadLimits_ = nullptr;
    QAction* clearLimits_ = nullptr;
    QAction* saveResults_ = nullptr;
};

}  // namespace scopelab
