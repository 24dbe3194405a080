// Lens profiles of the lensfun database, and lensfun's own correction (lfModifier) of
// a profile as targets for our filters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filters/profile/lens_model.h"
#include "tools/lens/lens_fit.h"

namespace optifix::tool::lens {

struct LensEntry {
    std::string maker, model;
    double minFocal = 0, maxFocal = 0, cropFactor = 0;
    bool fisheye = false;     // a fisheye (or other not rectilinear) geometry
    std::string type;         // lensfun's name of the geometry
    std::vector<double> distortionFocals;  // focal lengths with a distortion calibration
    std::string distortionModel;           // "poly3", "poly5", "ptlens" or empty
    bool vignetting = false;               // has pa vignetting calibrations
    const void* handle = nullptr;          // the database's lens
};

// "Canon EF-S 18-55mm f/3.5-5.6 IS", "Samyang 14mm f/2.8": the maker before the model
// where the model does not begin with it.
std::string lensName(const LensEntry& lens);

class Lensfun {
public:
    // Loads the system's database, and profiles in lensfun's XML from `moreXml`; raises
    // a ToolError when there is none or the text is not lensfun's.
    explicit Lensfun(const std::string& moreXml = "");
    ~Lensfun();
    Lensfun(const Lensfun&) = delete;
    Lensfun& operator=(const Lensfun&) = delete;

    const std::vector<LensEntry>& all() const { return lenses_; }
    // Lenses whose maker and model hold every word of `text` (without regard to case),
    // else all of the words but one, else lensfun's loose matches (the first 25).
    std::vector<const LensEntry*> matching(const std::string& text) const;
    // The lens of that maker and model: the same name without regard to case, or the one
    // lens lensfun matches; raises a ToolError listing candidates otherwise.
    const LensEntry& find(const std::string& maker, const std::string& model, double cropFactor) const;

private:
    struct Database;
    std::unique_ptr<Database> db_;
    std::vector<LensEntry> lenses_;
};

// lensfun's correction of one lens at one focal length (and aperture and distance, for
// vignetting) on frames of width x height of a camera of `cropFactor`: for a fisheye,
// distortion and the geometry to rectilinear.
class LensfunCorrection {
public:
    LensfunCorrection(const LensEntry& lens, double focal, double aperture, double distance, double cropFactor,
                      int32_t width, int32_t height);
    ~LensfunCorrection();
    LensfunCorrection(const LensfunCorrection&) = delete;
    LensfunCorrection& operator=(const LensfunCorrection&) = delete;

    bool hasDistortion() const { return distortion_; }
    bool hasVignetting() const { return vignetting_; }
    // Where lensfun's corrected output pixel p takes its source (lfModifier's geometry).
    bool source(Vec2 p, Vec2& s) const;
    // lensfun's vignetting gain at pixel p, relative to the centre's.
    double gain(Vec2 p) const;
    Vec2 centre() const;

private:
    struct Modifiers;
    std::unique_ptr<Modifiers> m_;
    bool distortion_ = false, vignetting_ = false;
    int32_t width_, height_;
    double centreGain_ = 1;
};

// The lens's distortion calibration at `focal` as lensfun interpolates it, with its
// calibration's crop factor, aspect ratio and centre: what the Lens Profile filter's
// mapping takes. False without one, or for a model that mapping has none for.
bool distortionProfile(const LensEntry& lens, double focal, LensfunProfile& profile);

}  // namespace optifix::tool::lens
