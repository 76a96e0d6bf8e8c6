// The boot video's configuration: /system/etc/config.xml, or the built-in text when the
// file cannot be loaded. Nothing is cached: every question parses the configuration again.
#pragma once

#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace android {

class BootvideoConfiger {
public:
    static const std::string PROPERTY_PATH_FIRST;
    static const std::string PROPERTY_PATH_STR_FIRST;
    static const std::string PROPERTY_PATH_SECOND;
    static const std::string PROPERTY_PATH_STR_SECOND;
    static const std::string PROPERTY_EN_INPUT;
    static const std::string PROPERTY_EN_UI;
    static const std::string PROPERTY_EN_COUNTDOWN;
    static const std::string PROPERTY_EN_VOLUMEBAR;
    static const std::string PROPERTY_EN_VOLUMEMUTE;

    BootvideoConfiger();
    virtual ~BootvideoConfiger();

    bool IsFeature(const std::string &key);
    std::string GetFeature(const std::string &key);
    short GetVideoLimit();
    bool IsCountDownCH();
    std::string GetPropertyValue(const std::string &key, const std::string &attribute);
    std::string GetElementValue(const tinyxml2::XMLElement *element, const std::string &key,
                                const std::string &attribute);
    void InitConfiger(tinyxml2::XMLDocument &doc);

private:
    std::string m_strConfigPath;
    std::string m_strDefaultConfig;
    std::string m_strKeyVideoLimit;
    std::string m_strElementProperty;
    std::string m_strElementBootvideo;
};

}  // namespace android
