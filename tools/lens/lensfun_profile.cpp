/*
 * Reads lens descriptions through lensfun and offers them as plain entries, as a correction that
 * can be sampled point by point, and as raw distortion terms. Lensfun loads the database once and
 * lists its lenses; matching and find choose among them, and the chosen entry's handle leads
 * LensfunCorrection and distortionProfile back to lensfun's own lens. Entries and handles point
 * into the loaded database, so the Lensfun object must outlive their use. A correction is set up
 * entirely in its constructor, after which source and gain can be asked for any point in any
 * order.
 */
#include "tools/lens/lensfun_profile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

#include <lensfun/lensfun.h>

#include "tools/tool_error.h"

namespace optifix::tool::lens {

namespace {

std::string lower(std::string text)
{
    // The cast matters: tolower is undefined for negative values, which a signed char gives for
    // bytes outside ASCII.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Blank text gives no words, which matching takes as a request for all lenses.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(lower(text));
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

const char* modelName(lfDistortionModel m)
{
    switch (m) {
    case LF_DIST_MODEL_POLY3: return "poly3";
    case LF_DIST_MODEL_POLY5: return "poly5";
    case LF_DIST_MODEL_PTLENS: return "ptlens";
    default: return "";
    }
}

}  // namespace

// Avoids naming the maker twice: "Canon" with "Canon EF 50mm" gives the model alone, in its own
// spelling. An empty maker also gives the model alone.
std::string lensName(const LensEntry& e)
{
    const std::string maker = lower(e.maker), model = lower(e.model);
    return model.compare(0, maker.size(), maker) == 0 ? e.model : e.maker + " " + e.model;
}

struct Lensfun::Database {
    lfDatabase db;
};

Lensfun::Lensfun(const std::string& moreXml) : db_(std::make_unique<Database>())
{
    // A load that succeeds but yields no lenses counts as a failure too.
    if (db_->db.Load() != LF_NO_ERROR || !db_->db.GetLenses() || !db_->db.GetLenses()[0])
        throw ToolError("the lensfun database could not be loaded (Debian liblensfun-data-v1; "
                        "scripts/ensure-deps.sh lensfun installs it)");
    // Loaded on top of the installed database, before the entries are made, so that the extra
    // lenses are listed with the rest.
    if (!moreXml.empty() && db_->db.Load("profiles", moreXml.data(), moreXml.size()) != LF_NO_ERROR)
        throw ToolError("the lens profiles given are not lensfun's XML");
    // The list ends with a null pointer.
    for (const lfLens* const* l = db_->db.GetLenses(); *l; ++l) {
        const lfLens& lens = **l;
        LensEntry e;
        e.maker = lens.Maker ? lf_mlstr_get(lens.Maker) : "";
        e.model = lens.Model ? lf_mlstr_get(lens.Model) : "";
        e.minFocal = lens.MinFocal, e.maxFocal = lens.MaxFocal, e.cropFactor = lens.CropFactor;
        // True for every type other than rectilinear, not just for fisheyes; it decides below
        // whether a change of projection is requested.
        e.fisheye = lens.Type != LF_RECTILINEAR;
        const char* details = nullptr;
        e.type = lfLens::GetLensTypeDesc(lens.Type, &details);
        if (lens.CalibDistortion)
            for (lfLensCalibDistortion* const* d = lens.CalibDistortion; *d; ++d) {
                if ((*d)->Model == LF_DIST_MODEL_NONE) continue;
                e.distortionFocals.push_back((*d)->Focal);
                // Where a lens has calibrations of different models, the last one's name stays.
                e.distortionModel = modelName((*d)->Model);
            }
        // unique drops only neighbouring duplicates, so the focal lengths must be sorted first.
        std::sort(e.distortionFocals.begin(), e.distortionFocals.end());
        e.distortionFocals.erase(std::unique(e.distortionFocals.begin(), e.distortionFocals.end()),
                                 e.distortionFocals.end());
        e.vignetting = lens.CalibVignetting && lens.CalibVignetting[0];
        e.handle = &lens;
        lenses_.push_back(std::move(e));
    }
}

// Defined here, where Database is complete, as the unique_ptr needs that to delete it.
Lensfun::~Lensfun() = default;

// Tries three searches, each only if the one before found nothing: all words, all words but one,
// then lensfun's own. Words match as parts of the maker and model in any order, ignoring case.
std::vector<const LensEntry*> Lensfun::matching(const std::string& text) const
{
    const std::vector<std::string> words = wordsOf(text);
    std::vector<const LensEntry*> found;
    for (const LensEntry& e : lenses_) {
        const std::string name = lower(e.maker + " " + e.model);
        if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return name.find(w) != std::string::npos; }))
            found.push_back(&e);
    }
    if (!found.empty() || words.empty()) return found;
    // A misspelt word: the lenses holding all the others.
    if (words.size() > 1)
        for (const LensEntry& e : lenses_) {
            const std::string name = lower(e.maker + " " + e.model);
            size_t n = 0;
            for (const std::string& w : words) n += name.find(w) != std::string::npos;
            // Exactly one word is missing: with three words, two must be found. A single word
            // skips this pass, since every lens would fit.
            if (n + 1 == words.size()) found.push_back(&e);
        }
    if (!found.empty()) return found;
    // Else lensfun's own loose matching, most likely first.
    const lfLens** loose = db_->db.FindLenses(nullptr, nullptr, text.c_str(), LF_SEARCH_LOOSE);
    if (loose) {
        // Walking lensfun's list on the outside keeps its order of likelihood; the handle leads
        // back to our entry.
        for (const lfLens** l = loose; *l && found.size() < 25; ++l)
            for (const LensEntry& e : lenses_)
                if (e.handle == *l) found.push_back(&e);
        // Frees the list alone; the lenses in it belong to the database.
        lf_free(loose);
    }
    return found;
}

// Names equal but for case come first, and lensfun's search is asked only if there are none.
// Several results from that search are an error, while several lenses of exactly the given name
// are told apart by crop factor.
const LensEntry& Lensfun::find(const std::string& maker, const std::string& model, double cropFactor) const
{
    std::vector<const LensEntry*> same;
    for (const LensEntry& e : lenses_)
        if (lower(e.maker) == lower(maker) && lower(e.model) == lower(model)) same.push_back(&e);
    if (same.empty()) {
        const lfLens** found = db_->db.FindLenses(nullptr, maker.c_str(), model.c_str());
        if (found) {
            for (const lfLens** l = found; *l; ++l)
                for (const LensEntry& e : lenses_)
                    if (e.handle == *l) same.push_back(&e);
            lf_free(found);
        }
        if (same.size() > 1) {
            std::string list;
            for (size_t i = 0; i < same.size() && i < 12; ++i)
                list += "\n  " + same[i]->maker + " / " + same[i]->model;
            throw ToolError("\"" + maker + " " + model + "\" matches " + std::to_string(same.size()) +
                            " lenses of the lensfun database; give the maker and model as listed:" + list);
        }
        if (same.empty())
            throw ToolError("no lens \"" + maker + " " + model +
                            "\" in the lensfun database; optifix lenses TEXT lists the lenses whose names hold TEXT");
    }
    // The same name for several crop factors (and mounts): the nearest crop factor.
    const LensEntry* best = same[0];
    // With crop factors 1.0 and 1.6 listed and 1.5 asked for, the distances are 0.5 and 0.1, so
    // 1.6 is taken. A tie keeps the earlier entry, and a crop factor of 0 the first.
    if (cropFactor > 0)
        for (const LensEntry* e : same)
            if (std::fabs(e->cropFactor - cropFactor) < std::fabs(best->cropFactor - cropFactor)) best = e;
    return *best;
}

// Two modifiers, because geometry is set up with a rectilinear target and colour with the lens's
// own type.
struct LensfunCorrection::Modifiers {
    std::unique_ptr<lfModifier> geometry, colour;
};

LensfunCorrection::LensfunCorrection(const LensEntry& lens, double focal, double aperture, double distance,
                                     double cropFactor, int32_t width, int32_t height)
    : m_(std::make_unique<Modifiers>()), width_(width), height_(height)
{
    const lfLens* l = static_cast<const lfLens*>(lens.handle);
    const float crop = float(cropFactor > 0 ? cropFactor : lens.cropFactor);
    m_->geometry = std::make_unique<lfModifier>(l, crop, width, height);
    // A lens that is not rectilinear also needs its projection converted to the rectilinear
    // target.
    const int wanted = LF_MODIFY_DISTORTION | (lens.fisheye ? LF_MODIFY_GEOMETRY : 0);
    const int got = m_->geometry->Initialize(l, LF_PF_F32, float(focal), float(aperture), float(distance), 1.0f,
                                             LF_RECTILINEAR, wanted, false);
    // Initialize returns the steps it could enable, which may be fewer than those wanted if the
    // profile lacks calibration data.
    distortion_ = (got & LF_MODIFY_DISTORTION) != 0 || (got & LF_MODIFY_GEOMETRY) != 0;
    if (aperture > 0) {
        m_->colour = std::make_unique<lfModifier>(l, crop, width, height);
        vignetting_ = (m_->colour->Initialize(l, LF_PF_F32, float(focal), float(aperture), float(distance), 1.0f,
                                              l->Type, LF_MODIFY_VIGNETTING, false) &
                       LF_MODIFY_VIGNETTING) != 0;
        if (vignetting_) {
            // gain divides by this value, so it must be 1 while the raw centre gain is read. With
            // 1.25 at the centre, a raw 2.0 in a corner then becomes 1.6.
            centreGain_ = 1;
            centreGain_ = gain(centre());
        }
    }
}

LensfunCorrection::~LensfunCorrection() = default;

bool LensfunCorrection::source(Vec2 p, Vec2& s) const
{
    float out[2];
    if (!m_->geometry->ApplyGeometryDistortion(float(p.x), float(p.y), 1, 1, out)) return false;
    s = {out[0], out[1]};
    // The conversion can yield values that are not finite, as beyond a fisheye's half sphere;
    // these count as no source.
    return std::isfinite(s.x) && std::isfinite(s.y);
}

double LensfunCorrection::gain(Vec2 p) const
{
    if (!vignetting_) return 1;
    // A pixel of 1 comes back as the gain itself.
    float pixel = 1.0f;
    m_->colour->ApplyColorModification(&pixel, float(p.x), float(p.y), 1, 1, LF_CR_1(INTENSITY), sizeof pixel);
    return pixel / centreGain_;
}

Vec2 LensfunCorrection::centre() const
{
    return {width_ / 2.0, height_ / 2.0};
}

// The profile is left untouched whenever this returns false: no calibration for the focal length,
// or a model other than the three.
bool distortionProfile(const LensEntry& lens, double focal, LensfunProfile& profile)
{
    const lfLens* l = static_cast<const lfLens*>(lens.handle);
    lfLensCalibDistortion d{};
    if (!l->InterpolateDistortion(float(focal), d)) return false;
    switch (d.Model) {
    case LF_DIST_MODEL_POLY3: profile.model = LensfunModel::poly3; break;
    case LF_DIST_MODEL_POLY5: profile.model = LensfunModel::poly5; break;
    case LF_DIST_MODEL_PTLENS: profile.model = LensfunModel::ptlens; break;
    default: return false;
    }
    for (int i = 0; i < 3; ++i) profile.terms[i] = d.Terms[i];
    profile.calibrationCrop = l->CropFactor;
    profile.calibrationAspect = l->AspectRatio;
    profile.centreX = l->CenterX, profile.centreY = l->CenterY;
    return true;
}

}  // namespace optifix::tool::lens
