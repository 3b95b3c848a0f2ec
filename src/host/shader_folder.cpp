/*
 * Builds preset paths under the data folder; an id such as "user:a/b" gives the shaders folder
 * followed by "/a/b".
 */
#include "host/shader_folder.h"

#include "zan/settings/data_folder.h"

std::string shaders_folder() {
  std::string folder = zan::settings_data_folder();
  if (folder.empty()) return folder;
  return folder + "/shaders";
}

std::string shader_user_path(const std::string& id) {
  if (id.size() < 5 || id.compare(0, 5, "user:") != 0) return std::string();
  std::string folder = shaders_folder();
  if (folder.empty()) return folder;
  return folder + "/" + id.substr(5);
}
