#pragma once

// The Controller dialog: which controller, on which port at which speed,
// whether to read its heading, an azimuth-elevation rotor's elevation
// range, the tolerance of its aims, where it parks, which other programs may aim through
// VURN, and the station's named headings. OK tries the choice at once; a
// choice that fails keeps the dialog open with the report in it.

#include "station/settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QLabel;
class QLineEdit;

class ControllerDialog : public QDialog
{
    Q_OBJECT

public:
    // Tries a choice: returns an empty text when it is in use, or the
    // report of why it is not.
    using Apply = std::function<QString(const StationSettings &)>;

    // `catalogue`: the controllers to choose from (the built-in line first).
    ControllerDialog(const StationSettings &current, const QList<ControllerKind> &catalogue,
                     Apply apply, QWidget *parent = nullptr);

    // The choice as the fields show it now.
    StationSettings choice() const;

    void accept() override;

private:
    void selectModel(const QString &model);
    // The fields show rotor `index` of m_rotors.
    void loadRotor(int index);
    // The rotor the fields show, as they show it now.
    ControllerChoice shownRotor() const;
    void showRotor(int index);
    void addRotor();
    void removeRotor();
    void showReport(const QString &report);
    // What is wrong with the fields before the choice is tried; empty when
    // nothing is.
    QString fieldProblem(const StationSettings &chosen) const;
    void updateSpeedForModel();
    // The rotor's elevation, tolerance and park position: the group that holds them, and
    // how they are shown and read back.
    QGroupBox *makeAxesGroup();
    void loadAxes(const ControllerChoice &rotor);
    void readAxes(ControllerChoice &rotor) const;
    // The built-in line named by the command it drives the rotor with: M
    // for azimuth alone, W with elevation.
    void updateBuiltinLabel();
    // The named headings, one NAME=AZIMUTH a line.
    QGroupBox *makePresetsGroup(const QList<HeadingPreset> &presets);
    // The headings as written, and why one of them cannot be used (empty
    // when each can).
    QList<HeadingPreset> shownPresets(QString *problem = nullptr) const;
    // The catalogue's entry for the model the fields name.
    ControllerKind chosenKind() const;

    Apply m_apply;
    StationSettings m_current;
    QList<ControllerKind> m_catalogue;
    // Every rotor as last edited; the one shown is in the fields.
    QList<ControllerChoice> m_rotors;
    int m_shown = 0;
    QComboBox *m_rotor = nullptr;
    QPushButton *m_removeRotor = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_bands = nullptr;
    QDoubleSpinBox *m_offset = nullptr;
    QCheckBox *m_bidirectional = nullptr;
    QLineEdit *m_range = nullptr;
    // The range as loadRotor() showed it.
    QString m_rangeShown;
    QDoubleSpinBox *m_beamwidth = nullptr;
    QLineEdit *m_rotorListen = nullptr;
    QCheckBox *m_elevation = nullptr;
    QLineEdit *m_elevationRange = nullptr;
    // The elevation range as loadAxes() showed it.
    QString m_elevationRangeShown;
    QDoubleSpinBox *m_tolerance = nullptr;
    QLineEdit *m_park = nullptr;
    QPlainTextEdit *m_presets = nullptr;
    QLineEdit *m_locator = nullptr;
    QComboBox *m_model = nullptr;
    QComboBox *m_port = nullptr;
    QComboBox *m_speed = nullptr;
    QCheckBox *m_heading = nullptr;
    QCheckBox *m_reconnect = nullptr;
    QCheckBox *m_listenOn = nullptr;
    QLineEdit *m_listen = nullptr;
    QCheckBox *m_udp = nullptr;
    QLineEdit *m_udpRotor = nullptr;
    QLabel *m_report = nullptr;
    // What OK last told without refusing (a band two rotors claim).
    QString m_told;
};
