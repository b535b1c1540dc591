#pragma once

#include "scan/scanner.h"
#include "scan/scansettings.h"

#include <QByteArray>

#include <memory>

namespace scan {

// Scanner on SANE. The default source and each device's settings (source, colour mode,
// resolution, page size) are kept per workstation in a settings store: by default an INI file,
// the one given or the application's own settings (QSettings with the organisation and
// application names) when none is given. Without a chosen source the first device SANE
// reports is used.
class SaneScanner final : public Scanner
{
public:
    explicit SaneScanner(const QString& settingsFile = QString());
    ~SaneScanner() override;
    SaneScanner(const SaneScanner&) = delete;
    SaneScanner& operator=(const SaneScanner&) = delete;

    bool acquireToFile(QWidget* owner, const QString& bitmapPath) override;
    void closeSource() override;
    bool selectSource(QWidget* owner) override;
    QString lastError() const override;
    // The settings dialog of the default source (or of the first device).
    bool editSettings(QWidget* owner) override;

    // Where the default source and the devices' settings are kept from now on.
    void setSettingsStore(std::unique_ptr<SettingsStore> store);

    // The SANE device name of the default source; empty when none was chosen.
    QString defaultSource() const;
    void setDefaultSource(const QString& deviceName);

    // A device's remembered settings; the defaults when none were saved.
    ScanSettings settings(const QString& deviceName) const;
    void setSettings(const QString& deviceName, const ScanSettings& settings);

    // Resolution asked of the device when its settings name none, in dots per inch (the nearest
    // one the device offers is used).
    int resolution() const;
    void setResolution(int dpi);

    // A text option of the device (by its SANE name) set before every scan, after the settings:
    // one the settings do not cover, such as the file a file-reading device delivers. Ignored
    // by a device without it or when the value does not fit it.
    void setTextOption(const QByteArray& name, const QString& value);

private:
    // Reads what the device offers, shows the settings dialog and keeps the settings when it is
    // confirmed. An empty name means the first device.
    bool editSettingsOf(const QString& deviceName, QWidget* owner);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace scan
