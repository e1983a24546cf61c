/*
 * Builds the parameter catalogue once, from a single declared list of rows that each pair a name
 * with a ParamDef. Small adapters turn algorithms of four signatures into the one ParamCalculator
 * form, choosing which of the profile and the ExtraArgs fields each algorithm gets. The list is
 * computed on first use and kept in a function-local static. It feeds both the name-keyed
 * kParameterCatalogue and parameterCatalogueOrder, so the two always hold the same names.
 */
#include "processing/ParameterCatalogue.h"

#include "processing/MaterialRatio.h"
#include "processing/ProfileParameters.h"

namespace {

using Profile = QVector<QVector<double>>;

// These are defined before kParameterCatalogue in this file, so they are built before declaredRows
// reads them during the map's static initialisation.
const QString kMicrometres = QStringLiteral("мкм");
const QString kPerMicrometre = QStringLiteral("1/мкм");
const QString kPercent = QStringLiteral("%");
const QString kDegrees = QStringLiteral("°");

// The five ways a row calls its algorithm.
ParamCalculator withCutOff(double (*algorithm)(const Profile &, double))
{
    // The profile arrives by value, as ParamCalculator takes it, and is handed on by reference;
    // only the cut-off length is taken from the extra arguments.
    return [algorithm](Profile profile, ExtraArgs args) {
        return algorithm(profile, args.filterLength);
    };
}

ParamCalculator wholeProfile(double (*algorithm)(const Profile &))
{
    // This adapter is for parameters taken over the whole profile, as Rt and S are: the cut-off
    // length is ignored.
    return [algorithm](Profile profile, ExtraArgs) {
        return algorithm(profile);
    };
}

ParamCalculator fromDensity(double (*algorithm)(const Profile &, double))
{
    // The profile is ignored: the algorithm gets the amplitude density curve in its place and the
    // section level as its number. A row built here must therefore set readsProfile false, as Dp
    // does.
    return [algorithm](Profile, ExtraArgs args) {
        return algorithm(args.amplitudeDensity, args.sectionLevel);
    };
}

ParamCalculator atSection(double (*algorithm)(const Profile &, double, double))
{
    // Rows built with this adapter are sectionRow entries, so they are computed again after a
    // level pick.
    return [algorithm](Profile profile, ExtraArgs args) {
        return algorithm(profile, args.filterLength, args.sectionLevel);
    };
}

ParamCalculator fromMaterialRatio(double (*algorithm)(const Profile &))
{
    // The profile is ignored and the record's material-ratio curve is passed in its place.
    return [algorithm](Profile, ExtraArgs args) {
        return algorithm(args.materialRatioCurve);
    };
}

struct Row
{
    QString name;
    ParamDef def;
};

Row row(const QString &name, const QString &unit, int kind, ParamCalculator calculator,
        bool usesSectionLevel = false, bool readsProfile = true)
{
    Row r;
    r.name = name;
    r.def.calculator = std::move(calculator);
    r.def.profileKind = kind;
    r.def.unit = unit;
    r.def.usesSectionLevel = usesSectionLevel;
    r.def.readsProfile = readsProfile;
    return r;
}

// A row whose calculator reads the section level (fromDensity or atSection).
Row sectionRow(const QString &name, const QString &unit, ParamCalculator calculator,
               bool readsProfile = true)
{
    return row(name, unit, ROUGHNESS_PROFILE, std::move(calculator), true, readsProfile);
}

// A row read off the material-ratio curve of the record (fromMaterialRatio).
Row curveRow(const QString &name, const QString &unit, double (*algorithm)(const Profile &))
{
    return row(name, unit, ROUGHNESS_PROFILE, fromMaterialRatio(algorithm), false, false);
}

// The R rows that have W and P counterparts, with the name endings those use.
struct SharedRow
{
    const char *ending;
    QString unit;
    ParamCalculator calculator;
};

QVector<Row> declaredRows()
{
    const QString none;
    // These are the R rows in the order the settings store by index. Inserting or moving a row
    // shifts every later index, including the W and P rows.
    QVector<Row> rows = {
        row(QStringLiteral("Ra"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRa)),
        row(QStringLiteral("Rmax"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRmax)),
        row(QStringLiteral("Rp"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRp)),
        row(QStringLiteral("Rv"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRv)),
        row(QStringLiteral("Rz"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRz)),
        row(QStringLiteral("R3z"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcR3z)),
        row(QStringLiteral("Rz10"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRz10)),
        row(QStringLiteral("Rc"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRc)),
        row(QStringLiteral("Rt"), kMicrometres, ROUGHNESS_PROFILE, wholeProfile(Algos::calcRt)),
        row(QStringLiteral("Rq"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRq)),
        row(QStringLiteral("Rsk"), none, ROUGHNESS_PROFILE, withCutOff(Algos::calcRsk)),
        row(QStringLiteral("Rku"), none, ROUGHNESS_PROFILE, withCutOff(Algos::calcRku)),
        row(QStringLiteral("RSm"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRSm)),
        row(QStringLiteral("Rm"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcRm)),
        row(QStringLiteral("RΔq(Δq)"), kDegrees, ROUGHNESS_PROFILE, withCutOff(Algos::calcDeltaQ)),
        row(QStringLiteral("RΔa(Δa)"), kDegrees, ROUGHNESS_PROFILE, withCutOff(Algos::calcDeltaA)),
        row(QStringLiteral("S"), kMicrometres, ROUGHNESS_PROFILE, wholeProfile(Algos::calcS)),
        row(QStringLiteral("D"), kPerMicrometre, ROUGHNESS_PROFILE, withCutOff(Algos::calcD)),
        sectionRow(QStringLiteral("Dp"), kPercent, fromDensity(Algos::calcDp), false),
        row(QStringLiteral("L0"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcL0)),
        row(QStringLiteral("l0"), none, ROUGHNESS_PROFILE, withCutOff(Algos::calcRelativeLength)),
        row(QStringLiteral("λq"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcLambdaQ)),
        row(QStringLiteral("λa"), kMicrometres, ROUGHNESS_PROFILE, withCutOff(Algos::calcLambdaA)),
        sectionRow(QStringLiteral("ηp"), kMicrometres, atSection(Algos::calcEtaP)),
        sectionRow(QStringLiteral("tp"), kPercent, atSection(Algos::calcTp)),
        curveRow(QStringLiteral("Rk"), kMicrometres, Algos::calcRk),
        curveRow(QStringLiteral("Rpk"), kMicrometres, Algos::calcRpk),
        curveRow(QStringLiteral("Rvk"), kMicrometres, Algos::calcRvk),
        curveRow(QStringLiteral("Mr1(tp1)"), kPercent, Algos::calcMr1),
        curveRow(QStringLiteral("Mr2(tp2)"), kPercent, Algos::calcMr2),
    };

    // The W and P families repeat 13 R rows on the waviness and primary profiles.
    const SharedRow shared[] = {
        {"a", kMicrometres, withCutOff(Algos::calcRa)},
        {"max", kMicrometres, withCutOff(Algos::calcRmax)},
        {"p", kMicrometres, withCutOff(Algos::calcRp)},
        {"v", kMicrometres, withCutOff(Algos::calcRv)},
        {"z", kMicrometres, withCutOff(Algos::calcRz)},
        {"c", kMicrometres, withCutOff(Algos::calcRc)},
        {"t", kMicrometres, wholeProfile(Algos::calcRt)},
        {"q", kMicrometres, withCutOff(Algos::calcRq)},
        {"sk", none, withCutOff(Algos::calcRsk)},
        {"ku", none, withCutOff(Algos::calcRku)},
        {"Sm", kMicrometres, withCutOff(Algos::calcRSm)},
        {"Δq", kDegrees, withCutOff(Algos::calcDeltaQ)},
        {"Δa", kDegrees, withCutOff(Algos::calcDeltaA)},
    };
    // Each family puts its letter before every shared ending and uses its own profile kind. For
    // example, "max" gives Wmax on the waviness profile and Pmax on the primary one, each with the
    // R row's calculator. W rows follow all R rows, and P rows follow W rows.
    for (const auto &family : {qMakePair(QStringLiteral("W"), int(WAVINESS_PROFILE)),
                               qMakePair(QStringLiteral("P"), int(PRIMARY_PROFILE))}) {
        for (const SharedRow &s : shared) {
            // fromUtf8 is needed because endings such as Δq are not ASCII.
            rows.append(row(family.first + QString::fromUtf8(s.ending), s.unit, family.second,
                            s.calculator));
        }
    }
    return rows;
}

const QVector<Row> &rows()
{
    // This is built once, on first call, under C++'s thread-safe initialisation of function-local
    // statics, and is shared by the map and the order.
    static const QVector<Row> declared = declaredRows();
    return declared;
}

QMap<QString, ParamDef> buildCatalogue()
{
    QMap<QString, ParamDef> catalogue;
    // The map sorts by name, so declaration order survives only in parameterCatalogueOrder. A
    // repeated name would keep only the last row in the map yet appear twice in the order.
    for (const Row &r : rows())
        catalogue.insert(r.name, r.def);
    return catalogue;
}

} // namespace

const QMap<QString, ParamDef> kParameterCatalogue = buildCatalogue();

const QVector<QString> &parameterCatalogueOrder()
{
    // The names are in declaration order: Ra at index 0, Mr2(tp2) at 29, Wa at 30 and Pa at 43.
    static const QVector<QString> order = [] {
        QVector<QString> names;
        for (const Row &r : rows())
            names.append(r.name);
        return names;
    }();
    return order;
}
