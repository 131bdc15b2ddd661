#pragma once

// The Controller dialog: which controller, on which port at which speed,
// whether to read its heading, and which other programs may aim through
// VURN. OK tries the choice at once; a choice that fails keeps the dialog
// open with the report in it.

#include "station/settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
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
};
