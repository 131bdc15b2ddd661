/*
 * Edits the station's settings in one dialog: its rotors, the servers and UDP input for other
 * programs, the locator and the named headings. One set of fields serves every rotor. loadRotor()
 * fills it from m_rotors[m_shown] and shownRotor() reads it back, so the fields must be stored
 * before another rotor is loaded. On OK, choice() puts the stored rotors and the fields together
 * over the settings the dialog was opened with, and fieldProblem() looks for the first thing
 * wrong. Only settings without a complaint reach the m_apply callback, and the dialog closes only
 * when that returns an empty text.
 */
#include "window/controllerdialog.h"

#include "geometry/azimuth.h"
#include "station/settingschecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Between a port's device and what the adapter says of itself in the list;
// the device is what the edit text keeps before it.
const QString kPortDetailSeparator = QStringLiteral("  —  ");

// Speed item data for "the model's own speed".
constexpr qint32 kModelDefaultSpeed = 0;

// Offered in the address field while no server is set, and given as the example when an address
// cannot be read. It is a loopback address, so only programs on the same machine reach it.
const QString kDefaultListen = QStringLiteral("127.0.0.1:4533");

using vurn::kFullTurnDeg;
constexpr int kLocatorMaxChars = 6; // a six-character subsquare, e.g. EM13NA

// "MIN-MAX" degrees (a minus may lead either number: "-180--180" is not
// meant, "-180-180" is); nothing for anything else.
std::optional<std::pair<double, double>> parseRange(const QString &text)
{
    // The first group takes a leading minus, the next minus is the separator, and the second group
    // may take a minus again: "-180-180" gives -180 and 180, "0-450" gives 0 and 450. Each number
    // needs a digit before its decimal point, so ".5-90" does not match.
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*(-?\d+(?:\.\d+)?)\s*-\s*(-?\d+(?:\.\d+)?)\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Ends in the wrong order are taken as written, for rangeProblem() to
    // say what is wrong with them.
    return std::make_pair(match.captured(1).toDouble(), match.captured(2).toDouble());
}

// A range field's text for the ends `range`, where the rotor sets one.
QString rangeText(bool own, std::pair<double, double> range)
{
    // Empty text for a rotor without ends of its own lets the field's placeholder show. Ends 0 and
    // 450 give "0-450", a form parseRange() reads back.
    return own ? QStringLiteral("%1-%2").arg(range.first).arg(range.second) : QString();
}

// The ends a range field gives: left as it was shown, the ends stay as
// they were (an end the file leaves out stays the model's own).
void readRange(const QLineEdit *field, const QString &shown, std::optional<double> &minDeg,
               std::optional<double> &maxDeg)
{
    // With only the upper end set to 450 and a model starting at 0, the field shows "0-450".
    // Parsing that unchanged text would store the 0 as the rotor's own lower end, so it is left
    // alone.
    if (field->text() == shown)
        return;
    // Both ends are dropped before parsing, so an emptied field returns the rotor to the default
    // range. Text that does not parse ends up the same way, which is why fieldProblem() tests the
    // field's text and not these values.
    minDeg.reset();
    maxDeg.reset();
    if (const auto range = parseRange(field->text())) {
        minDeg = range->first;
        maxDeg = range->second;
    }
}

// Half a circle: beyond it no aim would ever be sent again.
constexpr double kMaxToleranceDeg = 179.9;

// One character long, and shownPresets() counts on it: it steps over the separator with + 1.
const QString kPresetSeparator = QStringLiteral("=");

// The preferred name comes first and the details follow the separator, because shownRotor() takes
// the port from what stands before it: "/dev/ttyUSB0  —  Adapter, Maker" is read back as
// "/dev/ttyUSB0". A port with no details gets no separator.
QString portItemText(const SerialPortEntry &port)
{
    QStringList details;
    for (const QString &detail : {port.description, port.manufacturer, port.serialNumber}) {
        if (!detail.isEmpty())
            details << detail;
    }
    // A port with a separate by-id name lists its device among the details, so the entry shows the
    // device whichever name it begins with.
    if (!port.byIdName.isEmpty() && port.byIdName != port.device)
        details << port.device;
    return details.isEmpty()
               ? port.preferredName()
               : port.preferredName() + kPortDetailSeparator + details.join(QStringLiteral(", "));
}

} // namespace

// Builds the fields, fills them with the first rotor, and only then connects the slots that react
// to a change of model or rotor. The settings must hold at least one rotor, since loadRotor(0)
// reads it unconditionally. They are also kept whole in m_current, so that what has no field here
// comes back unchanged from choice().
ControllerDialog::ControllerDialog(const StationSettings &current,
                                   const QList<ControllerKind> &catalogue, Apply apply,
                                   QWidget *parent)
    : QDialog(parent)
    , m_apply(std::move(apply))
    , m_current(current)
    , m_catalogue(catalogue)
{
    setObjectName(QStringLiteral("ControllerDialog"));
    setWindowTitle(QStringLiteral("Controller"));

    m_model = new QComboBox(this);
    m_model->setObjectName(QStringLiteral("model"));
    m_model->setEditable(true);
    // Typed text must not become a list entry: chosenKind() takes a text found in the list for a
    // catalogue label, and the item's data for its model.
    m_model->setInsertPolicy(QComboBox::NoInsert);
    for (const ControllerKind &kind : m_catalogue)
        m_model->addItem(kind.label, kind.model);
    // Type any part of a maker's or model's name to find it.
    m_model->completer()->setFilterMode(Qt::MatchContains);
    // An editable combo box completes inline by default, which can only continue what was typed
    // from its beginning. A match in the middle of a name needs the popup.
    m_model->completer()->setCompletionMode(QCompleter::PopupCompletion);

    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setEditable(true);
    m_port->setInsertPolicy(QComboBox::NoInsert);
    for (const SerialPortEntry &port : serialPortChoices())
        m_port->addItem(portItemText(port), port.preferredName());
    m_port->lineEdit()->setPlaceholderText(
        QStringLiteral("/dev/ttyUSB0, or HOST:PORT for rotctld"));

    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("speed"));
    // This entry has to stay first: wherever findData() finds no matching speed and gives -1,
    // std::max(0, ...) falls back to item 0.
    m_speed->addItem(QStringLiteral("The controller's own"), kModelDefaultSpeed);
    for (const qint32 speed : builtinControllerKind().speeds)
        m_speed->addItem(QStringLiteral("%1 baud").arg(speed), speed);

    m_heading = new QCheckBox(QStringLiteral("Read the heading"), this);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setToolTip(
        QStringLiteral("Ask the controller where the antenna points, once a second"));

    m_reconnect = new QCheckBox(QStringLiteral("Reconnect when the controller comes back"), this);
    m_reconnect->setObjectName(QStringLiteral("reconnect"));
    m_reconnect->setToolTip(QStringLiteral("When the line is lost, keep the window and open the "
                                           "device again as soon as it is back"));

    // The rotors: the one being edited, and the buttons that add and take
    // away rotors. The fields below are that rotor's.
    m_rotor = new QComboBox(this);
    m_rotor->setObjectName(QStringLiteral("rotor"));
    auto *addRotor = new QPushButton(QStringLiteral("&Add"), this);
    addRotor->setObjectName(QStringLiteral("addRotor"));
    m_removeRotor = new QPushButton(QStringLiteral("Re&move"), this);
    m_removeRotor->setObjectName(QStringLiteral("removeRotor"));
    auto *rotorRow = new QHBoxLayout;
    rotorRow->addWidget(m_rotor, 1);
    rotorRow->addWidget(addRotor);
    rotorRow->addWidget(m_removeRotor);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setToolTip(QStringLiteral("What loggers call this rotor (N1MM's Rotor Description)"));
    m_bands = new QLineEdit(this);
    m_bands->setObjectName(QStringLiteral("bands"));
    m_bands->setPlaceholderText(QStringLiteral("14,21,28"));
    m_bands->setToolTip(QStringLiteral("The bands this rotor serves, as N1MM writes them, "
                                       "comma-separated"));
    m_offset = new QDoubleSpinBox(this);
    m_offset->setObjectName(QStringLiteral("offset"));
    m_offset->setRange(-kMaxOffsetDeg, kMaxOffsetDeg);
    m_offset->setSuffix(QStringLiteral("°"));
    m_offset->setToolTip(
        QStringLiteral("Degrees the antenna points clockwise of the controller's zero"));
    m_bidirectional = new QCheckBox(QStringLiteral("The antenna works both ways"), this);
    m_bidirectional->setObjectName(QStringLiteral("bidirectional"));
    m_range = new QLineEdit(this);
    m_range->setObjectName(QStringLiteral("range"));
    m_range->setPlaceholderText(QStringLiteral("the controller's own"));
    m_range->setToolTip(QStringLiteral("MIN-MAX degrees, e.g. 0-450 for an overlap controller"));
    m_beamwidth = new QDoubleSpinBox(this);
    m_beamwidth->setObjectName(QStringLiteral("beamwidth"));
    m_beamwidth->setRange(1.0, kFullTurnDeg);
    m_beamwidth->setSuffix(QStringLiteral("°"));
    m_rotorListen = new QLineEdit(this);
    m_rotorListen->setObjectName(QStringLiteral("rotorListen"));
    m_rotorListen->setPlaceholderText(QStringLiteral("none"));
    m_rotorListen->setToolTip(
        QStringLiteral("[ADDRESS:]PORT of this rotor's own rotctld-compatible "
                       "server"));
    // Creates the elevation, tolerance and park fields, so it has to run before loadRotor() fills
    // them.
    QGroupBox *axes = makeAxesGroup();

    // A row of several fields takes a label of its own: the form's would
    // have no buddy, and show its shortcut's "&".
    auto *rotorLabel = new QLabel(QStringLiteral("R&otor:"), this);
    rotorLabel->setBuddy(m_rotor);
    auto *controllerForm = new QFormLayout;
    controllerForm->addRow(rotorLabel, rotorRow);
    controllerForm->addRow(QStringLiteral("&Name:"), m_name);
    controllerForm->addRow(QStringLiteral("&Controller:"), m_model);
    controllerForm->addRow(QStringLiteral("&Port:"), m_port);
    controllerForm->addRow(QStringLiteral("&Speed:"), m_speed);
    controllerForm->addRow(QString(), m_heading);
    controllerForm->addRow(QString(), m_reconnect);
    controllerForm->addRow(QStringLiteral("&Bands:"), m_bands);
    controllerForm->addRow(QStringLiteral("&Offset:"), m_offset);
    controllerForm->addRow(QString(), m_bidirectional);
    controllerForm->addRow(QStringLiteral("&Range:"), m_range);
    controllerForm->addRow(QStringLiteral("Beam &width:"), m_beamwidth);
    controllerForm->addRow(QStringLiteral("Its rotctld &server:"), m_rotorListen);
    controllerForm->addRow(axes);

    m_listenOn = new QCheckBox(QStringLiteral("&Listen for rotctld clients on"), this);
    m_listenOn->setObjectName(QStringLiteral("listenOn"));
    m_listenOn->setChecked(!current.network.listen.isEmpty());
    // With no server set the field still holds a usable address, so ticking the box is enough. The
    // box alone decides whether the address counts; see choice().
    m_listen =
        new QLineEdit(current.network.listen.isEmpty() ? kDefaultListen : current.network.listen,
                      this);
    m_listen->setObjectName(QStringLiteral("listen"));
    m_listen->setToolTip(QStringLiteral("[ADDRESS:]PORT; other addresses than 127.0.0.1 let "
                                        "anyone who reaches them turn the antenna"));
    m_udp = new QCheckBox(QStringLiteral("Take N1MM and PstRotator &UDP requests"), this);
    m_udp->setObjectName(QStringLiteral("udp"));
    m_udp->setChecked(current.network.udp);
    m_udpRotor = new QLineEdit(current.network.udpRotor, this);
    m_udpRotor->setObjectName(QStringLiteral("udpRotor"));
    m_udpRotor->setPlaceholderText(QStringLiteral("any"));

    auto *network = new QGroupBox(QStringLiteral("Other programs aiming through VURN"), this);
    auto *networkForm = new QFormLayout(network);
    networkForm->addRow(m_listenOn, m_listen);
    networkForm->addRow(m_udp);
    networkForm->addRow(QStringLiteral("N1MM &rotor name:"), m_udpRotor);

    m_locator = new QLineEdit(current.locator, this);
    m_locator->setObjectName(QStringLiteral("locator"));
    m_locator->setMaxLength(kLocatorMaxChars);
    m_locator->setPlaceholderText(QStringLiteral("EM13NA"));
    m_locator->setToolTip(QStringLiteral("The station's own Maidenhead locator: where the map is "
                                         "centred, and bearings from loggers start"));
    auto *stationForm = new QFormLayout;
    stationForm->addRow(QStringLiteral("Station &locator:"), m_locator);
    m_report = new QLabel(this);
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setWordWrap(true);
    m_report->setTextFormat(Qt::PlainText);
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_report->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK leads to this class's accept(), which may refuse and leave the dialog open, not straight
    // to QDialog's.
    connect(buttons, &QDialogButtonBox::accepted, this, &ControllerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ControllerDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controllerForm);
    layout->addWidget(network);
    layout->addLayout(stationForm);
    layout->addWidget(makePresetsGroup(current.presets));
    layout->addWidget(m_report);
    layout->addWidget(buttons);

    // The working copy that adding, removing and switching rotors changes. The caller's settings
    // are untouched until OK, so Cancel has nothing to undo.
    m_rotors = current.rotors();
    for (int index = 0; index < m_rotors.size(); ++index)
        m_rotor->addItem(current.rotorName(index));
    // The first item added to m_rotor became current and emitted currentIndexChanged. With
    // showRotor() connected only below, it cannot run before the fields hold a rotor.
    loadRotor(0);
    connect(m_model, &QComboBox::currentIndexChanged, this, &ControllerDialog::updateSpeedForModel);
    connect(m_rotor, &QComboBox::currentIndexChanged, this, &ControllerDialog::showRotor);
    connect(addRotor, &QPushButton::clicked, this, &ControllerDialog::addRotor);
    connect(m_removeRotor, &QPushButton::clicked, this, &ControllerDialog::removeRotor);
}

// Overwrites the rotor fields with m_rotors[index] without saving what they held; a caller who
// wants that kept stores shownRotor() first. The model is set before the range, because
// chosenKind() reads the model box to supply the ends the rotor leaves out.
void ControllerDialog::loadRotor(int index)
{
    m_shown = index;
    const ControllerChoice &rotor = m_rotors[index];
    {
        // The rotor's own speed, not the new model's default.
        const QSignalBlocker quiet(m_model);
        selectModel(rotor.model);
    }
    // A station without a rotor shows no port, and fieldProblem() lets the empty field pass for
    // it.
    m_port->setEditText(rotor.isNone() ? QString() : rotor.device());
    // A speed missing from the list makes findData() return -1, which becomes item 0, the
    // controller's own.
    m_speed->setCurrentIndex(std::max(0, m_speed->findData(rotor.baudRate())));
    m_heading->setChecked(rotor.readHeading);
    m_reconnect->setChecked(rotor.reconnect);
    m_name->setText(rotor.name);
    m_name->setPlaceholderText(QStringLiteral("Rotor %1").arg(index + 1));
    m_bands->setText(rotor.bands.join(QLatin1Char(',')));
    m_offset->setValue(rotor.offsetDeg);
    m_bidirectional->setChecked(rotor.bidirectional);
    // An end the file leaves out is the model's own.
    const ControllerKind kind = chosenKind();
    // Kept beside the field so that readRange() can tell an edited range from one merely shown.
    m_rangeShown = rangeText(rotor.hasOwnRange(),
                             rotor.azimuthRange({kind.minAzimuthDeg, kind.maxAzimuthDeg}));
    m_range->setText(m_rangeShown);
    loadAxes(rotor);
    m_beamwidth->setValue(rotor.beamwidthDeg);
    m_rotorListen->setText(rotor.listen);
    // The first rotor's server is the one below, for every program.
    m_rotorListen->setEnabled(index > 0);
    // One rotor must remain, as the fields always show one and choice() takes the first from the
    // list.
    m_removeRotor->setEnabled(m_rotors.size() > 1);
}

// Starts from the stored rotor, so members without a field keep their values, and lays the fields
// over it. Nothing is stored here: showRotor() and addRotor() write the result to m_rotors, while
// choice() puts it into a copy.
ControllerChoice ControllerDialog::shownRotor() const
{
    ControllerChoice rotor = m_rotors[m_shown];
    const ControllerKind kind = chosenKind();
    rotor.model = kind.model;
    // A port left as shown stays as the rotor names it (a bare ttyUSB0 from
    // --port, which is then never saved).
    const QString port = m_port->currentText().section(kPortDetailSeparator, 0, 0).trimmed();
    // rotor.model already holds the chosen model, so the earlier one is read from m_rotors. A
    // change of model sends the port through the new kind's portPath() even if its text stayed the
    // same.
    if (port != rotor.port || kind.model != m_rotors[m_shown].model)
        rotor.port = kind.portPath(port);
    const qint32 speed = m_speed->currentData().toInt();
    // The data 0 of the first entry becomes "no speed set"; an entry such as 9600 is stored as
    // that number.
    rotor.speed = speed == kModelDefaultSpeed ? std::nullopt : std::optional<qint32>(speed);
    rotor.readHeading = m_heading->isChecked();
    rotor.reconnect = m_reconnect->isChecked();
    rotor.name = m_name->text().trimmed();
    rotor.bands.clear();
    for (const QString &band : m_bands->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops only pieces with nothing in them, so a piece of blanks is caught
        // here: "14, ,21,,28" gives 14, 21 and 28.
        if (!band.trimmed().isEmpty())
            rotor.bands << band.trimmed();
    }
    rotor.offsetDeg = m_offset->value();
    rotor.bidirectional = m_bidirectional->isChecked();
    readRange(m_range, m_rangeShown, rotor.minDeg, rotor.maxDeg);
    readAxes(rotor);
    rotor.beamwidthDeg = m_beamwidth->value();
    // The first rotor has no address of its own, as its field is disabled; its server is the one
    // in the network group. A rotor that moves up to first place by a removal loses its address
    // here too.
    rotor.listen = m_shown > 0 ? m_rotorListen->text().trimmed() : QString();
    return rotor;
}

// Builds the axes fields empty; loadAxes() and readAxes() move a rotor's values in and out of
// them.
QGroupBox *ControllerDialog::makeAxesGroup()
{
    m_elevation = new QCheckBox(QStringLiteral("Turns in &elevation too (an az/el rotor)"), this);
    m_elevation->setObjectName(QStringLiteral("elevation"));
    m_elevation->setToolTip(QStringLiteral("A G-5500 or the like: VURN turns and reads the "
                                           "elevation too, and the built-in line sends W"));
    m_elevationRange = new QLineEdit(this);
    m_elevationRange->setObjectName(QStringLiteral("elevationRange"));
    m_elevationRange->setPlaceholderText(QStringLiteral("0-90"));
    m_elevationRange->setToolTip(
        QStringLiteral("MIN-MAX degrees above the horizon, e.g. 0-180 for a rotor that turns "
                       "over the top"));
    m_tolerance = new QDoubleSpinBox(this);
    m_tolerance->setObjectName(QStringLiteral("tolerance"));
    m_tolerance->setRange(0.0, kMaxToleranceDeg);
    m_tolerance->setDecimals(1);
    m_tolerance->setSuffix(QStringLiteral("°"));
    // A spin box shows this text in place of its minimum, so it stands for a tolerance of 0.
    m_tolerance->setSpecialValueText(QStringLiteral("none: every aim is sent"));
    m_tolerance->setToolTip(
        QStringLiteral("An aim within this many degrees of the last one sent is not sent"));

    m_park = new QLineEdit(this);
    m_park->setObjectName(QStringLiteral("park"));
    m_park->setPlaceholderText(QStringLiteral("north, at the lowest elevation"));
    m_park->setToolTip(QStringLiteral("Where Park turns the antenna: AZ, or AZ,EL for an az/el "
                                      "rotor, in degrees, e.g. 180,10"));

    auto *group = new QGroupBox(QStringLiteral("Axes"), this);
    auto *form = new QFormLayout(group);
    form->addRow(m_elevation);
    form->addRow(QStringLiteral("Ele&vation range:"), m_elevationRange);
    form->addRow(QStringLiteral("&Tolerance:"), m_tolerance);
    form->addRow(QStringLiteral("P&ark at:"), m_park);
    // Unticking only disables the range field. Its text stays, is still read by readAxes() and
    // still has to parse.
    connect(m_elevation, &QCheckBox::toggled, m_elevationRange, &QWidget::setEnabled);
    connect(m_elevation, &QCheckBox::toggled, this, &ControllerDialog::updateBuiltinLabel);
    return group;
}

void ControllerDialog::loadAxes(const ControllerChoice &rotor)
{
    m_elevation->setChecked(rotor.elevation);
    // setChecked() emits toggled only when the state changes. Between two rotors with the same
    // setting neither connected slot would run, so the field's state is set here and the label
    // below.
    m_elevationRange->setEnabled(rotor.elevation);
    // One end of its own is enough for the range to be shown; the horizon or the zenith fills in
    // for the other. readRange() keeps that filled-in end out of the rotor as long as the text is
    // not edited.
    m_elevationRangeShown = rangeText(rotor.minElevationDeg || rotor.maxElevationDeg,
                                      rotor.elevationRange({kHorizonDeg, kZenithDeg}));
    m_elevationRange->setText(m_elevationRangeShown);
    m_tolerance->setValue(rotor.toleranceDeg);
    m_park->setText(parkText(rotor));
    updateBuiltinLabel();
}

void ControllerDialog::readAxes(ControllerChoice &rotor) const
{
    rotor.elevation = m_elevation->isChecked();
    readRange(m_elevationRange, m_elevationRangeShown, rotor.minElevationDeg,
              rotor.maxElevationDeg);
    rotor.toleranceDeg = m_tolerance->value();
    // One that cannot be used is none; fieldProblem() says why.
    parsePark(m_park->text(), rotor);
}

// The built-in entry's label depends on the elevation box. If that entry is current, the combo box
// puts the new label into its edit text as well, so chosenKind() still finds the text in the list.
void ControllerDialog::updateBuiltinLabel()
{
    const int builtin = m_model->findData(kBuiltinModel);
    // findData() gives -1 when the catalogue has no built-in entry, and then there is no label to
    // change.
    if (builtin < 0)
        return;
    m_model->setItemText(builtin, builtinControllerLabel(m_elevation->isChecked()));
}

QGroupBox *ControllerDialog::makePresetsGroup(const QList<HeadingPreset> &presets)
{
    QStringList lines;
    for (const HeadingPreset &preset : presets)
        lines << preset.name + kPresetSeparator + QString::number(preset.azimuthDeg);
    m_presets = new QPlainTextEdit(lines.join(QLatin1Char('\n')), this);
    m_presets->setObjectName(QStringLiteral("presets"));
    m_presets->setTabChangesFocus(true);
    m_presets->setPlaceholderText(QStringLiteral("Europe=45\nJapan=330"));
    m_presets->setToolTip(QStringLiteral("One named heading a line, NAME=AZIMUTH in degrees; the "
                                         "Presets menu turns the selected rotor to each"));
    // A few lines tall: the list scrolls beyond them.
    constexpr int kPresetLinesShown = 4;
    // The text lines plus the frame and the document margin, each at top and bottom. With a line
    // spacing of 17, a frame of 1 and a margin of 4 that is 68 + 2 + 8 = 78 pixels.
    m_presets->setFixedHeight(m_presets->fontMetrics().lineSpacing() * kPresetLinesShown
                              + 2 * m_presets->frameWidth()
                              + int(m_presets->document()->documentMargin() * 2));
    auto *group = new QGroupBox(QStringLiteral("&Named headings"), this);
    auto *box = new QVBoxLayout(group);
    box->addWidget(m_presets);
    return group;
}

// Returns the headings that can be used and leaves out every line with a fault. The first fault is
// written to *problem, which must come in empty, since a text already there is kept. With a null
// pointer, as choice() calls it, faulty lines are dropped without a word.
QList<HeadingPreset> ControllerDialog::shownPresets(QString *problem) const
{
    QList<HeadingPreset> presets;
    const QStringList lines = m_presets->toPlainText().split(QLatin1Char('\n'));
    for (int line = 0; line < lines.size(); ++line) {
        const QString text = lines[line].trimmed();
        // Blank lines are skipped but still counted, so the number in a complaint matches the line
        // in the field.
        if (text.isEmpty())
            continue;
        const auto complain = [problem, line](const QString &why) {
            if (problem && problem->isEmpty())
                *problem = QStringLiteral("Named headings, line %1: %2").arg(line + 1).arg(why);
        };
        // The last separator counts, so a name may itself contain one as far as this split goes:
        // "A=B=45" splits into "A=B" and 45.
        const qsizetype separator = text.lastIndexOf(kPresetSeparator);
        bool number = false;
        const HeadingPreset preset{text.left(separator).trimmed(),
                                   text.mid(separator + 1).trimmed().toDouble(&number)};
        // The test for a missing separator is needed beside the number's: with -1, left() returns
        // the whole text and mid(0) does too, so a bare "45" would pass as a heading named 45.
        if (separator < 0 || !number) {
            complain(QStringLiteral("write NAME=AZIMUTH, e.g. Europe=45."));
            continue;
        }
        if (const QString nameWrong = presetNameProblem(preset.name); !nameWrong.isEmpty())
            complain(nameWrong);
        else if (const QString azimuthWrong = presetAzimuthProblem(preset.azimuthDeg);
                 !azimuthWrong.isEmpty())
            complain(azimuthWrong);
        else if (std::any_of(presets.cbegin(), presets.cend(),
                             [&preset](const HeadingPreset &known) {
                                 // Names are compared exactly, capitals included, and against
                                 // accepted lines only. The first line with a name keeps it.
                                 return known.name == preset.name;
                             }))
            complain(QStringLiteral("there is a heading named %1 already.").arg(preset.name));
        else
            presets << preset;
    }
    // Counts accepted headings only, and gives way to a complaint about a line found earlier.
    if (presets.size() > kMaxPresets && problem && problem->isEmpty())
        *problem = QStringLiteral("Named headings: at most %1.").arg(kMaxPresets);
    return presets;
}

void ControllerDialog::showRotor(int index)
{
    // The index is -1 when the combo box has no current item. The rotor already shown is not
    // loaded again, as that would discard edits not yet stored.
    if (index < 0 || index >= m_rotors.size() || index == m_shown)
        return;
    m_rotors[m_shown] = shownRotor();
    loadRotor(index);
}

void ControllerDialog::addRotor()
{
    if (m_rotors.size() >= kMaxRotors)
        return;
    // The list grows before the combo box moves: setCurrentIndex() below runs showRotor(), which
    // ignores an index beyond m_rotors and otherwise loads the new rotor into the fields.
    m_rotors[m_shown] = shownRotor();
    m_rotors.append(ControllerChoice{});
    m_rotor->addItem(QStringLiteral("Rotor %1").arg(m_rotors.size()));
    m_rotor->setCurrentIndex(m_rotor->count() - 1);
}

void ControllerDialog::removeRotor()
{
    if (m_rotors.size() < 2)
        return;
    // The fields are not stored first, since they belong to the rotor being removed.
    const int gone = m_shown;
    m_rotors.removeAt(gone);
    // Removing the current item changes the index and would run showRotor(). By then
    // m_rotors[m_shown] is the following rotor, or past the end, and the removed rotor's fields
    // would be written there.
    const QSignalBlocker quiet(m_rotor);
    m_rotor->removeItem(gone);
    // The rotors after it move up, and so do their default names.
    for (int index = 0; index < m_rotors.size(); ++index) {
        m_rotor->setItemText(index, m_rotors[index].name.isEmpty()
                                        ? QStringLiteral("Rotor %1").arg(index + 1)
                                        : m_rotors[index].name);
    }
    // The rotor that moved into the gap is shown, or the new last one: removing index 2 of three
    // leaves two, and min(2, 1) gives 1. With signals blocked, loadRotor() has to be called
    // directly.
    const int next = std::min(gone, int(m_rotors.size()) - 1);
    m_rotor->setCurrentIndex(next);
    loadRotor(next);
}

// A model outside the catalogue is shown as plain text. That leaves the combo box's current index
// on the former entry, so the index does not tell which model is meant; chosenKind() goes by the
// text.
void ControllerDialog::selectModel(const QString &model)
{
    const int index = m_model->findData(model);
    if (index >= 0)
        m_model->setCurrentIndex(index);
    else
        m_model->setEditText(model);
}

// Runs when another model is picked and replaces the speed set before. loadRotor() blocks the
// model box's signals to keep this from happening to a stored speed.
void ControllerDialog::updateSpeedForModel()
{
    // The built-in line's speed is VURN's own; a Hamlib model knows its own.
    m_speed->setCurrentIndex(std::max(0, m_speed->findData(chosenKind().defaultSpeed)));
}

ControllerKind ControllerDialog::chosenKind() const
{
    // A typed text that names a list entry means that entry; otherwise it
    // is taken as a model value (builtin or a Hamlib number) as it stands.
    const int index = m_model->findText(m_model->currentText());
    const QString model =
        index >= 0 ? m_model->itemData(index).toString() : m_model->currentText().trimmed();
    // Both ways of naming a model meet here: a label has been turned into its model value, and a
    // value typed directly finds the same catalogue entry. Only one the catalogue lacks goes on to
    // controllerKind().
    for (const ControllerKind &kind : m_catalogue) {
        if (kind.model == model)
            return kind;
    }
    return controllerKind(model);
}

// Builds the settings as they would be after OK, without changing the dialog, so it may be called
// at any time. Only the shown rotor is read from the fields; the others are as last stored in
// m_rotors.
StationSettings ControllerDialog::choice() const
{
    StationSettings choice = m_current;
    QList<ControllerChoice> rotors = m_rotors;
    rotors[m_shown] = shownRotor();
    // takeFirst() also removes the rotor from the copy, so what is left is exactly the further
    // rotors, in their order.
    choice.controller = rotors.takeFirst();
    choice.moreRotors = rotors;
    // An unticked box gives an empty address, whatever the field holds.
    choice.network.listen = m_listenOn->isChecked() ? m_listen->text().trimmed() : QString();
    choice.network.udp = m_udp->isChecked();
    choice.network.udpRotor = m_udpRotor->text().trimmed();
    choice.locator = m_locator->text().trimmed().toUpper();
    choice.presets = shownPresets();
    return choice;
}

// Checks in a fixed order: faults in the fields, then notes the user may accept, then m_apply.
// Each stage can end with a report and an open dialog, and m_apply is not called while an earlier
// stage has something to say.
void ControllerDialog::accept()
{
    const StationSettings chosen = choice();
    QString report = fieldProblem(chosen);
    // A band two rotors claim is told once; OK again keeps it so.
    QStringList notes;
    for (const RotorsProblem &problem : rotorsProblems(chosen)) {
        if (!problem.refused)
            notes << problem.why;
    }
    const QString told = notes.join(QLatin1Char(' '));
    // m_told holds the notes last shown. The first OK shows them and stops, and a second with the
    // same notes goes on. If an edit changes their text, they differ from m_told and are shown
    // again.
    if (report.isEmpty() && !told.isEmpty() && told != m_told) {
        m_told = told;
        report = told + QStringLiteral(" Click OK again to keep it so.");
        showReport(report);
        return;
    }
    // The callback's text is its reason for refusing; an empty one means the settings were taken.
    if (report.isEmpty())
        report = m_apply(chosen);
    if (!report.isEmpty()) {
        showReport(report);
        return;
    }
    QDialog::accept();
}

// Returns the first complaint, or an empty text when there is none. The rotors are judged by their
// values in `chosen`. The later checks of park, ranges and headings read the fields themselves,
// because text that cannot be parsed leaves no trace in the settings.
QString ControllerDialog::fieldProblem(const StationSettings &chosen) const
{
    const QList<ControllerChoice> rotors = chosen.rotors();
    for (int index = 0; index < rotors.size(); ++index) {
        const ControllerChoice &rotor = rotors[index];
        // Which rotor a complaint is about, where there are several.
        const QString which =
            rotors.size() > 1 ? chosen.rotorName(index) + QStringLiteral(": ") : QString();
        // A station with no rotor of its own has no port to name.
        if (rotor.port.isEmpty() && !rotor.isNone())
            return which + QStringLiteral("Name the controller's port.");
        if (const QString why = modelProblem(rotor.model); !why.isEmpty())
            return which + QStringLiteral("Choose a controller from the list: %1").arg(why);
        if (!rotor.listen.isEmpty() && !parseListenAddress(rotor.listen))
            return which + QStringLiteral("Write its server's address as [ADDRESS:]PORT.");
        for (const QString &band : rotor.bands) {
            if (const QString why = bandProblem(band); !why.isEmpty())
                return which + QStringLiteral("Bands: %1").arg(why);
        }
        if (const QString why = rangeProblem(rotor); !why.isEmpty())
            return which + QStringLiteral("Range: %1").arg(why);
        if (const QString why = axesProblem(rotor); !why.isEmpty())
            return which + QStringLiteral("Axes: %1").arg(why);
        if (const QString why = offsetProblem(rotor.offsetDeg); !why.isEmpty())
            return which + QStringLiteral("Offset: %1").arg(why);
    }
    for (const RotorsProblem &problem : rotorsProblems(chosen)) {
        // Problems that are not refused are left to accept(), which asks for a second OK.
        if (problem.refused)
            return problem.why;
    }
    // Only parsePark()'s complaint is wanted here; the rotor it writes to is thrown away.
    ControllerChoice parked;
    if (const QString why = parsePark(m_park->text(), parked); !why.isEmpty())
        return QStringLiteral("Park at: %1").arg(why);
    if (!m_elevationRange->text().trimmed().isEmpty() && !parseRange(m_elevationRange->text()))
        return QStringLiteral(
            "Write the elevation range as MIN-MAX degrees, e.g. 0-180, or leave it empty.");
    // The call is made only to fill `why`; the comma drops the list it returns, and the test then
    // looks at the text.
    if (QString why; shownPresets(&why), !why.isEmpty())
        return why;
    if (!m_range->text().trimmed().isEmpty() && !parseRange(m_range->text()))
        return QStringLiteral("Write the range as MIN-MAX degrees, e.g. 0-450, or leave it empty.");
    if (m_listenOn->isChecked() && !parseListenAddress(chosen.network.listen))
        return QStringLiteral("Write the address to listen on as [ADDRESS:]PORT, e.g. %1.")
            .arg(kDefaultListen);
    if (!chosen.locator.isEmpty())
        if (const QString why = stationLocatorProblem(chosen.locator); !why.isEmpty())
            return QStringLiteral("Station locator: %1").arg(why);
    return {};
}

// The label is hidden until the first report. Later ones replace its text, and it stays visible
// while the dialog is open.
void ControllerDialog::showReport(const QString &report)
{
    m_report->setText(report);
    m_report->show();
}
