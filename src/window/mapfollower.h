#pragma once

// Shows the map window when the form asks for it, and keeps it following
// the station and the form: the path Calculate measured, the stored
// azimuth, the selected rotor's beam and heading, every rotor, the DX
// station and the call aimed at. What the user does on the map (a stop, a
// place clicked) goes to the station as the form's own commands go.
//
// The map is made the first time it is wanted, so that the window starts
// without the map's libraries; it closes with the form.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class MapView;
class Station;
class VURNFrm;

class MapFollower : public QObject
{
    Q_OBJECT

public:
    // Makes a map window; nothing, and `error` says why, when it cannot.
    using MapMaker = std::function<std::unique_ptr<MapView>(QString *error)>;

    // Follows `station` and `form`, which must outlive it.
    MapFollower(Station &station, VURNFrm &form, MapMaker makeMap);
    ~MapFollower() override;

    // The map window, once it was made.
    MapView *view() const { return m_map.get(); }

    // Makes the map window if need be, and brings it to the front.
    void show();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the map shows of the station besides the path: its locator, the
    // selected rotor's beam, and every rotor.
    void showStation();
    // The rotors' names, targets and headings, and the selected one.
    void showRotors();
    // The DX station a digital-mode program reports.
    void showDx();
    // The entity of the call last aimed at.
    void showAimedCall();

    Station &m_station;
    VURNFrm &m_form;
    MapMaker m_makeMap;
    // Its own window, not the form's child.
    std::unique_ptr<MapView> m_map;
    // The path of the last Calculate, for a map made after it.
    QString m_pathFrom;
    QString m_pathTo;
};
