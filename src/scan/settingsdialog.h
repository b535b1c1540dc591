#pragma once

#include "scan/scansettings.h"

#include <QDialog>

class QComboBox;

namespace scan {

// The settings of one scanner, built from what the device offers: source (flatbed, feeder),
// colour mode, resolution and page size. A choice the device does not offer is not listed; a
// remembered value the device no longer offers falls back to the device's current one.
class ScannerSettingsDialog final : public QDialog
{
    Q_OBJECT
public:
    ScannerSettingsDialog(const DeviceChoices& choices, const ScanSettings& current, QWidget* parent = nullptr);

    // The settings as chosen; lists the device does not offer keep the current values.
    ScanSettings settings() const;

private:
    ScanSettings m_current;
    QComboBox* m_source;
    QComboBox* m_mode;
    QComboBox* m_resolution;
    QComboBox* m_page;
};

} // namespace scan
