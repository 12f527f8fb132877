/*
 * Builds the box that holds the spectrogram and its controls, and carries changes between them and
 * the shared analyser. A change in the scale controls goes to the analyser as one whole scale,
 * then the settings are kept and the view is refreshed. The analyser's own notices come back
 * through analyserChanged. The controls take their start values from the analyser's scale while
 * the box is built.
 */
#include "ui/spectrogram_window_view.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/panel_parts.h"
#include "ui/spectrogram_widget.h"

namespace scopelab {

using panel::button;
using panel::choices;
using panel::levelBox;

// The view is made through the context and held here by reference, so the context must outlive
// this object.
SpectrogramWindowView::SpectrogramWindowView(WindowViewContext& context)
    : context_(context), view_(context.views.make<SpectrogramView>(context.analyser)) {}

QWidget* SpectrogramWindowView::buildBox() {
    auto* box = new QGroupBox(QObject::tr("Spectrogram"));
    box->setObjectName("spectrogramPanel");
    // The panel stands beside the view, so that the box adds little height.
    auto* v = new QHBoxLayout(box);
    widget_ = new SpectrogramWidget(view_, box);
    v->addWidget(widget_, 1);
    LiveAnalyser& analyser = context_.analyser;
    const SpectrogramScale& scale = analyser.spectrogramScale();
    auto* floor = levelBox("spectrogramFloor", -200, 9, scale.floorDb, box);
    auto* ceiling = levelBox("spectrogramCeiling", -199, 10, scale.ceilingDb, box);
    auto* axis = choices("spectrogramAxis", {QObject::tr("Log"), QObject::tr("Linear")}, scale.logAxis ? 0 : 1, box);
    auto* channel = choices("spectrogramChannel", {QObject::tr("Left"), QObject::tr("Right")}, scale.channel, box);
    auto apply = [this, floor, ceiling, axis, channel] {
        // The ceiling stays at least 1 dB above the floor.
        floor->setMaximum(ceiling->value() - 1);
        ceiling->setMinimum(floor->value() + 1);
        // Read only after both limits are set: with the ceiling at 0, a floor of 5 is first
        // lowered to -1, and its valueChanged runs apply once more inside this call.
        SpectrogramScale s;
        s.floorDb = floor->value();
        s.ceilingDb = ceiling->value();
        s.logAxis = axis->currentIndex() == 0;
        s.channel = channel->currentIndex();
        context_.analyser.setSpectrogramScale(s);
        context_.keepSettings();
        view_.refresh();
    };
    // Connected after the controls have their start values, so building the box stores no
    // settings. The connections end with the box, but apply uses this object, which must live as
    // long.
    QObject::connect(floor, &QDoubleSpinBox::valueChanged, box, apply);
    QObject::connect(ceiling, &QDoubleSpinBox::valueChanged, box, apply);
    QObject::connect(axis, &QComboBox::currentIndexChanged, box, apply);
    QObject::connect(channel, &QComboBox::currentIndexChanged, box, apply);
    auto* hold = button(QObject::tr("Hold"), "spectrogramHold", box);
    hold->setCheckable(true);
    // Hold goes to the analyser without keepSettings, unlike the scale.
    QObject::connect(hold, &QPushButton::toggled, box, [this](bool on) {
        context_.analyser.setHold(on);
        view_.refresh();
    });
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(QObject::tr("Floor"), box), 0, 0);
    grid->addWidget(floor, 0, 1);
    grid->addWidget(new QLabel(QObject::tr("Axis"), box), 0, 2);
    grid->addWidget(axis, 0, 3);
    grid->addWidget(new QLabel(QObject::tr("Ceiling"), box), 1, 0);
    grid->addWidget(ceiling, 1, 1);
    grid->addWidget(new QLabel(QObject::tr("Channel"), box), 1, 2);
    grid->addWidget(channel, 1, 3);
    grid->addWidget(hold, 0, 4);
    // The empty third row takes the spare height, which keeps the two rows of controls together at
    // the top.
    grid->setRowStretch(2, 1);
    v->addLayout(grid);
    return box;
}

// Valid only after buildBox, which creates the widget; until then the pointer is null.
ViewWidget& SpectrogramWindowView::widget() { return *widget_; }

ViewSwitch SpectrogramWindowView::viewSwitch() const {
    return {QObject::tr("S&pectrogram"), "spectrogramAction", "spectrogram/shown"};
}

void SpectrogramWindowView::analyserChanged(AnalyserChange change) {
    if (change == AnalyserChange::kRowsCame) {
        view_.rowsCame();
    } else {
        view_.refresh();
    }
}

}  // namespace scopelab
