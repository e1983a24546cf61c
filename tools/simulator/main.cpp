// The simulated instrument as a program of its own: a profilometer or a contourograph on a
// pseudo-terminal, for trying the program's device panel without an instrument. It is the
// simulator the tests drive (tests/support/SimulatedInstrument), set up to send traces that look
// like measured ones and take as long as a moving carriage takes.
//
//     surfacemeter-simulator profilometer|contourograph [--link PATH]
//
// It prints the path to name to the program (a symbolic link to its pseudo-terminal, by default
// surfacemeter-<kind> in $XDG_RUNTIME_DIR or /tmp) and the command that starts the program on
// it, then answers until it is stopped (Ctrl+C, or a SIGTERM). A stopped simulator is a lost
// link to the program; started again with the same path, it is found again.

#include "support/SimulatedInstrument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <csignal>
#include <unistd.h>

using testsupport::SimulatedInstrument;

namespace {

// Profilometer: a sample every 0.5 um (the carriage's steps per millimetre), heights of
// 1e-4 um per count about the middle of the range.
constexpr quint16 kStepsPerMillimetre = 2000;
constexpr quint32 kSampleScale = 10000; // a count is kSampleScale * 1e-8 um
constexpr double kMicrometresPerCount = kSampleScale * 1e-8;
// The surface: a sine of 80 um wavelength whose Ra is 1 um (amplitude pi/2 um) on a slope of
// 0.2 um per millimetre.
constexpr double kWavelengthUm = 80.0;
constexpr double kRaUm = 1.0;
constexpr double kSlopeUmPerUm = 0.0002;
constexpr int kProfileBytesPerSecond = 5000;

// Contourograph: the upper edge of a turned shaft, a point every 5 um over 30 mm, heights in
// whole micrometres: a land 4 mm high, a 45 degree chamfer up to a collar 5 mm high, a groove of
// 1.5 mm radius in it, a 60 degree taper down to the land again.
constexpr int kContourStepUm = 5;
constexpr int kContourPoints = 6000;
constexpr int kContourBytesPerSecond = 14000;

double profileHeightUm(double x)
{
    const double amplitude = kRaUm * M_PI / 2.0;
    return kSlopeUmPerUm * x + amplitude * std::sin(2.0 * M_PI * x / kWavelengthUm);
}

quint16 profileCount(double x)
{
    return static_cast<quint16>(std::lround(32768.0 + profileHeightUm(x) / kMicrometresPerCount));
}

qint32 shaftHeightUm(double x)
{
    const double mm = x / 1000.0;
    const double taperEnd = 22.0 + 1.0 / std::tan(60.0 * M_PI / 180.0);
    double h = 4.0;
    if (mm >= 6.0 && mm < 7.0)
        h = 4.0 + (mm - 6.0);
    else if (mm >= 7.0 && mm < 14.0)
        h = 5.0;
    else if (mm >= 14.0 && mm < 17.0)
        h = 5.0 - std::sqrt(std::max(0.0, 2.25 - (mm - 15.5) * (mm - 15.5)));
    else if (mm >= 17.0 && mm < 22.0)
        h = 5.0;
    else if (mm >= 22.0 && mm < taperEnd)
        h = 5.0 - (mm - 22.0) * std::tan(60.0 * M_PI / 180.0);
    return static_cast<qint32>(std::lround(h * 1000.0));
}

// A profilometer trace as long as the panel asks ("PL" and the length in millimetres): the
// preview counts the height every 20 um (where the program draws the preview's points), then the
// block of every sample.
void setProfileLength(SimulatedInstrument &sim, int millimetres)
{
    const int samples = std::max(1, millimetres) * kStepsPerMillimetre;
    const double step = 1000.0 / kStepsPerMillimetre;
    sim.blockLength = 8 * (samples + 513);
    sim.previewSamples = samples / 40;
    sim.previewSample = [step](int i) {
        return profileCount(i * 40 * step);
    };
    sim.blockSample = [step](int i) {
        return profileCount(i * step);
    };
}

int stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

void usage(QTextStream &err)
{
    err << "usage: surfacemeter-simulator profilometer|contourograph [--link PATH]\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    QString link;
    const int linkAt = args.indexOf(QStringLiteral("--link"));
    if (linkAt >= 0) {
        if (linkAt + 1 >= args.size()) {
            usage(err);
            return 2;
        }
        link = args.at(linkAt + 1);
        args.erase(args.begin() + linkAt, args.begin() + linkAt + 2);
    }
    if (args.size() != 1
        || (args.first() != QLatin1String("profilometer")
            && args.first() != QLatin1String("contourograph"))) {
        usage(err);
        return 2;
    }
    const bool profilometer = args.first() == QLatin1String("profilometer");
    if (link.isEmpty()) {
        QString base = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        if (base.isEmpty() || !QDir(base).exists())
            base = QDir::tempPath();
        link = QDir(base).filePath(QStringLiteral("surfacemeter-") + args.first());
    }
    link = QDir::cleanPath(QDir::current().absoluteFilePath(link));

    SimulatedInstrument sim(profilometer ? SimulatedInstrument::Profilometer
                                         : SimulatedInstrument::Contourograph);
    if (!sim.isValid()) {
        err << "no pseudo-terminal could be opened\n";
        return 1;
    }
    if (profilometer) {
        sim.profileSteps = kStepsPerMillimetre;
        sim.sampleScale = kSampleScale;
        sim.bytesPerSecond = kProfileBytesPerSecond;
        setProfileLength(sim, 6);
        QObject::connect(&sim, &SimulatedInstrument::commandReceived, &sim,
                         [&sim](const QByteArray &command) {
                             if (command.size() == 3 && command.startsWith("PL"))
                                 setProfileLength(sim, static_cast<uchar>(command.at(2)) - '0');
                         });
    } else {
        sim.contourPoints = kContourPoints;
        sim.contourStartX = 1000;
        sim.contourStepX = kContourStepUm;
        sim.contourProbe = [](int i) {
            return shaftHeightUm(double(i) * kContourStepUm);
        };
        sim.bytesPerSecond = kContourBytesPerSecond;
    }

    // The path the program is given stands for the simulator's line while it runs.
    if (QFileInfo(link).isSymLink() || QFileInfo::exists(link)) {
        if (!QFileInfo(link).isSymLink() || !QFile::remove(link)) {
            err << "the path " << link << " is taken by something other than a simulator's link\n";
            return 1;
        }
    }
    if (!QFile::link(sim.linkPath(), link)) {
        err << "the link " << link << " could not be made\n";
        return 1;
    }

    if (::pipe(stopPipe) != 0) {
        QFile::remove(link);
        return 1;
    }
    QSocketNotifier stop(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGHUP, onStopSignal);

    out << "Simulated " << (profilometer ? "profilometer" : "contourograph") << " on " << link
        << "\n"
        << "Start the program on it in another terminal:\n"
        << "    SURFACEMETER_SERIAL_PORTS=" << link << " scripts/run.sh\n"
        << "Stop the simulator with Ctrl+C (the program then loses its link).\n";
    out.flush();

    const int status = app.exec();
    QFile::remove(link);
    out << "Simulator stopped.\n";
    return status;
}
