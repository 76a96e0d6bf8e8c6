// Reads the boot-video settings from an XML file, or from a built-in document when that file
// cannot be loaded. The getters go through GetPropertyValue, which parses the document afresh,
// finds the bootvideo section under the root and has GetElementValue search it. Nothing is cached,
// so an edited file takes effect at the next call and several lookups cost several parses. A
// missing entry comes back as an empty string, which the bool getters read as false and
// GetVideoLimit replaces with its default.
#define LOG_TAG "BootVideo"

#include "bootvideo/BootvideoConfiger.h"

#include <log/log.h>
#include <tinyxml2.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace android {

const std::string BootvideoConfiger::PROPERTY_PATH_FIRST = "path1";
const std::string BootvideoConfiger::PROPERTY_PATH_STR_FIRST = "strPath1";
const std::string BootvideoConfiger::PROPERTY_PATH_SECOND = "path2";
const std::string BootvideoConfiger::PROPERTY_PATH_STR_SECOND = "strPath2";
const std::string BootvideoConfiger::PROPERTY_EN_INPUT = "isEnableInput";
const std::string BootvideoConfiger::PROPERTY_EN_UI = "isEnableUI";
const std::string BootvideoConfiger::PROPERTY_EN_COUNTDOWN = "isEnableCountDown";
const std::string BootvideoConfiger::PROPERTY_EN_VOLUMEBAR = "isEnableVolumeBar";
const std::string BootvideoConfiger::PROPERTY_EN_VOLUMEMUTE = "isEnableVolumeMute";

namespace {

// The count-down, volume-bar and mute entries sit inside isEnableUI, so a search has to descend to
// find them.
const char kDefaultConfig[] =
    "<?xml version=\"1.0\"?>\n"
    "<config>\n"
    "  <bootvideo>\n"
    "    <property key=\"path1\" value=\"/data/local/data/bootvideo.mp4\"/>\n"
    "    <property key=\"strPath1\" value=\"/data/local/data/strbootvideo.mp4\"/>\n"
    "    <property key=\"path2\" value=\"/data/local/data/bootvideosnd.mp4\"/>\n"
    "    <property key=\"strPath2\" value=\"/data/local/data/strbootvideosnd.mp4\"/>\n"
    "    <property key=\"videoLimit\" value=\"20\"/>\n"
    "    <property key=\"isEnableInput\" enable=\"true\"/>\n"
    "    <property key=\"isEnableUI\" enable=\"true\">\n"
    "      <property key=\"isEnableCountDown\" enable=\"true\" language=\"en\"/>\n"
    "      <property key=\"isEnableVolumeBar\" enable=\"true\"/>\n"
    "      <property key=\"isEnableVolumeMute\" enable=\"true\"/>\n"
    "    </property>\n"
    "  </bootvideo>\n"
    "</config>\n";

const short kDefaultVideoLimit = 20;

}  // namespace

BootvideoConfiger::BootvideoConfiger()
    : m_strConfigPath("/system/etc/config.xml"),
      m_strDefaultConfig(kDefaultConfig),
      m_strKeyVideoLimit("videoLimit"),
      m_strElementProperty("property"),
      m_strElementBootvideo("bootvideo") {}

BootvideoConfiger::~BootvideoConfiger() = default;

void BootvideoConfiger::InitConfiger(tinyxml2::XMLDocument &doc) {
    if (doc.LoadFile(m_strConfigPath.c_str()) != tinyxml2::XML_SUCCESS) {
        ALOGE("load %s failed, set default config", m_strConfigPath.c_str());
        // Clearing drops the error and any partial tree of the failed load before the parse. The
        // built-in text stands in for the whole file; it does not fill in single keys that a
        // loaded file lacks.
        doc.Clear();
        doc.Parse(m_strDefaultConfig.c_str(), m_strDefaultConfig.size());
    }
}

std::string BootvideoConfiger::GetPropertyValue(const std::string &key, const std::string &attribute) {
    tinyxml2::XMLDocument doc;
    InitConfiger(doc);
    const tinyxml2::XMLElement *root = doc.FirstChildElement();
    if (root == nullptr) {
        ALOGE("config xml not have root element");
        return "";
    }
    const tinyxml2::XMLElement *section = root->FirstChildElement(m_strElementBootvideo.c_str());
    if (section == nullptr) {
        ALOGE("config xml not have %s element", m_strElementBootvideo.c_str());
        return "";
    }
    std::string value = GetElementValue(section, key, attribute);
    if (value.empty()) {
        ALOGE("config xml not have %s property", key.c_str());
    }
    return value;
}

// Depth-first search in which the first match that has the attribute wins. For isEnableVolumeBar
// in the built-in document it passes the path entries, descends into isEnableUI and finds the bar
// as its second child.
std::string BootvideoConfiger::GetElementValue(const tinyxml2::XMLElement *element, const std::string &key,
                                               const std::string &attribute) {
    if (element == nullptr) {
        return "";
    }
    for (const tinyxml2::XMLElement *child = element->FirstChildElement(m_strElementProperty.c_str());
         child != nullptr; child = child->NextSiblingElement(m_strElementProperty.c_str())) {
        const char *childKey = child->Attribute("key");
        if (childKey != nullptr && key == childKey) {
            const char *value = child->Attribute(attribute.c_str());
            if (value != nullptr) {
                // The conversion to std::string copies the text, which belongs to a document that
                // GetPropertyValue destroys on return.
                return value;
            }
            // A matching key without the attribute is skipped together with its children; a later
            // sibling may still supply the value.
            continue;
        }
        std::string found = GetElementValue(child, key, attribute);
        if (!found.empty()) {
            return found;
        }
    }
    return "";
}

bool BootvideoConfiger::IsFeature(const std::string &key) {
    // The comparison is exact: "TRUE", "1" and a missing key all count as off.
    return GetPropertyValue(key, "enable") == "true";
}

std::string BootvideoConfiger::GetFeature(const std::string &key) {
    return GetPropertyValue(key, "value");
}

short BootvideoConfiger::GetVideoLimit() {
    std::string value = GetPropertyValue(m_strKeyVideoLimit, "value");
    if (value.empty()) {
        return kDefaultVideoLimit;
    }
    errno = 0;
    char *end = nullptr;
    long limit = strtol(value.c_str(), &end, 10);
    // Text that does not start with a number and a plain 0 both give 20, while "30s" gives 30
    // because strtol stops at the s.
    if (end == value.c_str() || limit == 0) {
        return kDefaultVideoLimit;
    }
    // A limit beyond the 16-bit range saturates: wrapping would turn 65536 into 0 seconds.
    if (limit > SHRT_MAX) {
        return SHRT_MAX;
    }
    if (limit < SHRT_MIN) {
        return SHRT_MIN;
    }
    return static_cast<short>(limit);
}

bool BootvideoConfiger::IsCountDownCH() {
    return GetPropertyValue(PROPERTY_EN_COUNTDOWN, "language") == "ch";
}

}  // namespace android
