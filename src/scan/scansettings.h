#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>

namespace scan {

// How the page's colours are taken.
enum class ColourMode
{
    Device, // as the device is set up
    Colour,
    Grey,
    LineArt // black and white
};

// What the user chose for one scanner in the settings dialog.
struct ScanSettings
{
    QString source;                          // a value of the device's source option; empty: the device's own
    ColourMode mode = ColourMode::Device;    // Device: as the device is set up
    int dpi = 0;                             // 0: the scanner's default resolution
    QString pageSize = QStringLiteral("A4"); // a key of pageSizes()

    // One line of text for a settings file ("zdroj=Flatbed;rezim=sede;dpi=300;format=A4") and
    // back; unknown or broken parts keep their defaults.
    QString toText() const;
    static ScanSettings fromText(const QString& text);

    bool operator==(const ScanSettings&) const = default;
};

// The page sizes a scan area can be set to; "max" is the whole area of the device.
struct PageSize
{
    QString key;
    QString caption;
    QSizeF mm; // empty for "max"
};
const QList<PageSize>& pageSizes();
// The size of a key; an unknown key gives A4.
PageSize pageSize(const QString& key);

// What a device offers, as the settings dialog presents it.
struct DeviceChoices
{
    QString device;
    QString description; // vendor and model
    QStringList sources; // values of its source option
    QString currentSource;
    QList<ColourMode> modes;
    ColourMode currentMode = ColourMode::Device;
    QList<int> resolutions; // dots per inch, ascending
    int currentDpi = 0;
    QStringList pageSizes; // keys of pageSizes() that fit the device's area
};

// Czech captions of a source value and of a colour mode.
QString sourceCaption(const QString& source);
QString modeCaption(ColourMode mode);

// Where a scanner keeps this workstation's choices: the default source under the key "zdroj"
// and each device's settings (ScanSettings::toText) under the device's name.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    virtual QString read(const QString& key) const = 0;
    virtual void write(const QString& key, const QString& value) = 0;
};

// A store in an INI file through QSettings, group "Skener": the given file, or the
// application's own settings (organisation and application names) when none is given.
std::unique_ptr<SettingsStore> iniSettingsStore(const QString& file = QString());

} // namespace scan
