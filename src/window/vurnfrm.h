#pragma once

// The program's one window: two locator boxes, the azimuth and distance
// boxes, and the Calculate, Rotate and jog buttons. It owns the stored
// azimuth and distance and the serial line to the rotator controller.

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class RotatorPort;

class VURNFrm : public QWidget
{
    Q_OBJECT

public:
    // Builds the window for the rotator controller on `device`; the port
    // stays closed until Load().
    explicit VURNFrm(const QString &device, QWidget *parent = nullptr);
    ~VURNFrm() override;

    // Opens the serial port; call it before the window is first shown. On
    // failure the report has been shown and PortFailed() emitted, and the
    // result is false.
    bool Load();

signals:
    // The serial line failed, at start-up or later. The report has been shown
    // to the user and written to standard error by then, and the port is
    // closed: the program has nothing left to do but end.
    void PortFailed();

private:
    void CalculateCommand();
    void Command1Click(); // Rotate
    void Command2Click(); // Jog CW
    void Command4Click(); // Jog CCW
    void ReportPortFailure(const QString &report);
    void ShowMessage(const QString &text);

    // Whole degrees and whole statute miles; written by Calculate, and the
    // azimuth also by the jogs.
    double storedAzimuth = 0.0;
    double storedDistance = 0.0;

    QString portDevice;
    RotatorPort *MSComm1 = nullptr;

    QLineEdit *Text3 = nullptr; // From locator
    QLineEdit *Text5 = nullptr; // To locator
    QLineEdit *Text1 = nullptr; // azimuth
    QLineEdit *Text6 = nullptr; // distance
    QPushButton *Command3 = nullptr; // Calculate
    QPushButton *Command1 = nullptr; // Rotate
    QPushButton *Command2 = nullptr; // Jog CW
    QPushButton *Command4 = nullptr; // Jog CCW
};
