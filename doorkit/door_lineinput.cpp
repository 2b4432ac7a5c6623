// Placeholder bodies; replaced by the real module.
#include "door.h"

std::string DoorInput(const std::string& ADefaultText, const std::string& AAllowedCharacters,
                      char APasswordCharacter, uint8_t AVisibleLength, uint8_t AMaxLength,
                      uint8_t AAttr) { return {}; }
bool DoorLiteBar(int32_t APageSize) { return false; }
const std::string DOOR_INPUT_CHARS_ALL;
const std::string DOOR_INPUT_CHARS_ALPHA;
const std::string DOOR_INPUT_CHARS_NUMERIC;
const std::string DOOR_INPUT_CHARS_FILENAME;
