#include "scan/settingsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace scan {
namespace {

QComboBox* makeBox(const char* name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Selects the entry holding `wanted`, else the one holding `fallback`, else the first.
void select(QComboBox* box, const QVariant& wanted, const QVariant& fallback)
{
    int i = box->findData(wanted);
    if (i < 0)
        i = box->findData(fallback);
    box->setCurrentIndex(std::max(i, 0));
    box->setEnabled(box->count() > 0);
}

// The offered resolution nearest to `dpi`.
int nearest(const QList<int>& offered, int dpi)
{
    int best = offered.isEmpty() ? dpi : offered.front();
    for (int r : offered)
        if (std::abs(r - dpi) < std::abs(best - dpi))
            best = r;
    return best;
}

} // namespace

ScannerSettingsDialog::ScannerSettingsDialog(const DeviceChoices& choices, const ScanSettings& current, QWidget* parent)
    : QDialog(parent), m_current(current), m_source(makeBox("sourceBox", this)), m_mode(makeBox("modeBox", this)),
      m_resolution(makeBox("resolutionBox", this)), m_page(makeBox("pageBox", this))
{
    setObjectName(QStringLiteral("scannerSettingsDialog"));
    setWindowTitle(QStringLiteral("Nastavení skeneru"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    for (const QString& s : choices.sources)
        m_source->addItem(sourceCaption(s), s);
    select(m_source, current.source, choices.currentSource);

    for (ColourMode m : choices.modes)
        m_mode->addItem(modeCaption(m), int(m));
    select(m_mode, int(current.mode), int(choices.currentMode));

    for (int r : choices.resolutions)
        m_resolution->addItem(QStringLiteral("%1 dpi").arg(r), r);
    const int dpi = current.dpi > 0 ? current.dpi : choices.currentDpi;
    select(m_resolution, nearest(choices.resolutions, dpi), choices.currentDpi);

    for (const PageSize& p : pageSizes())
        if (choices.pageSizes.contains(p.key))
            m_page->addItem(p.caption, p.key);
    select(m_page, current.pageSize, QStringLiteral("A4"));

    auto* device =
        new QLabel(choices.description.isEmpty() ? choices.device
                                                 : QStringLiteral("%1 — %2").arg(choices.device, choices.description),
                   this);
    device->setObjectName(QStringLiteral("deviceLabel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Zdroj:"), m_source);
    form->addRow(QStringLiteral("&Režim:"), m_mode);
    form->addRow(QStringLiteral("R&ozlišení:"), m_resolution);
    form->addRow(QStringLiteral("&Formát:"), m_page);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Storno"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(device);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

ScanSettings ScannerSettingsDialog::settings() const
{
    ScanSettings s = m_current;
    if (m_source->count() > 0)
        s.source = m_source->currentData().toString();
    if (m_mode->count() > 0)
        s.mode = ColourMode(m_mode->currentData().toInt());
    if (m_resolution->count() > 0)
        s.dpi = m_resolution->currentData().toInt();
    if (m_page->count() > 0)
        s.pageSize = m_page->currentData().toString();
    return s;
}

} // namespace scan
