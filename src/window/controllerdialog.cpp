#include "window/controllerdialog.h"


#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Between a port's device and what the adapter says of itself in the list;
// the device is what the edit text keeps before it.
const QString kPortDetailSeparator = QStringLiteral("  —  ");

// Speed item data for "the model's own speed".
constexpr qint32 kModelDefaultSpeed = 0;

const QString kDefaultListen = QStringLiteral("127.0.0.1:4533");

QString portItemText(const SerialPortEntry &port)
{
    QStringList details;
    for (const QString &detail : {port.description, port.manufacturer, port.serialNumber}) {
        if (!detail.isEmpty())
            details << detail;
    }
    if (!port.byIdName.isEmpty() && port.byIdName != port.device)
        details << port.device;
    return details.isEmpty() ? port.preferredName()
                             : port.preferredName() + kPortDetailSeparator
                                   + details.join(QStringLiteral(", "));
}

} // namespace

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
    m_model->setInsertPolicy(QComboBox::NoInsert);
    for (const ControllerKind &kind : m_catalogue)
        m_model->addItem(kind.label, kind.model);
    // Type any part of a maker's or model's name to find it.
    m_model->completer()->setFilterMode(Qt::MatchContains);
    m_model->completer()->setCompletionMode(QCompleter::PopupCompletion);

    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setEditable(true);
    m_port->setInsertPolicy(QComboBox::NoInsert);
    for (const SerialPortEntry &port : serialPortChoices())
        m_port->addItem(portItemText(port), port.preferredName());
    m_port->setEditText(current.controller.device());
    m_port->lineEdit()->setPlaceholderText(QStringLiteral("/dev/ttyUSB0, or HOST:PORT for rotctld"));

    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("speed"));
    m_speed->addItem(QStringLiteral("The controller's own"), kModelDefaultSpeed);
    for (const qint32 speed : builtinControllerKind().speeds)
        m_speed->addItem(QStringLiteral("%1 baud").arg(speed), speed);
    const qint32 speed = current.controller.baudRate();
    m_speed->setCurrentIndex(std::max(0, m_speed->findData(speed)));

    m_heading = new QCheckBox(QStringLiteral("Read the heading"), this);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setChecked(current.controller.readHeading);
    m_heading->setToolTip(QStringLiteral("Ask the controller where the antenna points, once a second"));

    m_reconnect = new QCheckBox(QStringLiteral("Reconnect when the controller comes back"), this);
    m_reconnect->setObjectName(QStringLiteral("reconnect"));
    m_reconnect->setChecked(current.controller.reconnect);
    m_reconnect->setToolTip(QStringLiteral("When the line is lost, keep the window and open the "
                                           "device again as soon as it is back"));

    auto *controllerForm = new QFormLayout;
    controllerForm->addRow(QStringLiteral("&Controller:"), m_model);
    controllerForm->addRow(QStringLiteral("&Port:"), m_port);
    controllerForm->addRow(QStringLiteral("&Speed:"), m_speed);
    controllerForm->addRow(QString(), m_heading);
    controllerForm->addRow(QString(), m_reconnect);

    m_listenOn = new QCheckBox(QStringLiteral("&Listen for rotctld clients on"), this);
    m_listenOn->setObjectName(QStringLiteral("listenOn"));
    m_listenOn->setChecked(!current.network.listen.isEmpty());
    m_listen = new QLineEdit(current.network.listen.isEmpty() ? kDefaultListen
                                                              : current.network.listen, this);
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

    m_report = new QLabel(this);
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setWordWrap(true);
    m_report->setTextFormat(Qt::PlainText);
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_report->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ControllerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ControllerDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controllerForm);
    layout->addWidget(network);
    layout->addWidget(m_report);
    layout->addWidget(buttons);

    selectModel(current.controller.model);
    connect(m_model, &QComboBox::currentIndexChanged, this, &ControllerDialog::updateSpeedForModel);
}

void ControllerDialog::selectModel(const QString &model)
{
    const int index = m_model->findData(model);
    if (index >= 0)
        m_model->setCurrentIndex(index);
    else
        m_model->setEditText(model);
}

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
    const QString model = index >= 0 ? m_model->itemData(index).toString()
                                     : m_model->currentText().trimmed();
    for (const ControllerKind &kind : m_catalogue) {
        if (kind.model == model)
            return kind;
    }
    return controllerKind(model);
}

StationSettings ControllerDialog::choice() const
{
    StationSettings choice = m_current;
    ControllerChoice &controller = choice.controller;
    const ControllerKind kind = chosenKind();
    controller.model = kind.model;
    controller.port =
        kind.portPath(m_port->currentText().section(kPortDetailSeparator, 0, 0).trimmed());
    const qint32 speed = m_speed->currentData().toInt();
    controller.speed = speed == kModelDefaultSpeed ? std::nullopt : std::optional<qint32>(speed);
    controller.readHeading = m_heading->isChecked();
    controller.reconnect = m_reconnect->isChecked();
    choice.network.listen = m_listenOn->isChecked() ? m_listen->text().trimmed() : QString();
    choice.network.udp = m_udp->isChecked();
    choice.network.udpRotor = m_udpRotor->text().trimmed();
    return choice;
}

void ControllerDialog::accept()
{
    const StationSettings chosen = choice();
    QString report;
    if (chosen.controller.port.isEmpty())
        report = QStringLiteral("Name the controller's port.");
    else if (const QString why = modelProblem(chosen.controller.model); !why.isEmpty())
        report = QStringLiteral("Choose a controller from the list: %1").arg(why);
    else if (m_listenOn->isChecked() && !parseListenAddress(chosen.network.listen))
        report = QStringLiteral("Write the address to listen on as [ADDRESS:]PORT, e.g. %1.")
                     .arg(kDefaultListen);
    else
        report = m_apply(chosen);
    if (!report.isEmpty()) {
        showReport(report);
        return;
    }
    QDialog::accept();
}

void ControllerDialog::showReport(const QString &report)
{
    m_report->setText(report);
    m_report->show();
}
