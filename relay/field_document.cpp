/*
 * Turns the field between the shape of /api/state and the published one, and makes and applies the
 * patches between two published forms. A sender passes its field through publishedField and hands
 * two results to mergeDiff; a receiver feeds the patch to applyMergePatch and gets the API shape
 * back from apiField. Nulls go before the comparison, because in a patch a null removes a member.
 */
#include "relay/field_document.h"

#include <string>

namespace relay {

namespace {

constexpr const char* kOrderKey = "carOrder";

// The key a car goes under: its host slot; a car without one, or with a slot
// another car already has, goes under its place in the list instead.
std::string carKey(const nlohmann::json& car, std::size_t index, const nlohmann::json& taken) {
  auto slot = car.find("slot");
  if (slot != car.end() && slot->is_number_integer()) {
    std::string key = std::to_string(slot->get<long long>());
    if (!taken.contains(key)) return key;
  }
  // The letter keeps these keys apart from slot keys, which are plain integers: the car at index 3
  // becomes "i3".
  std::string key = "i" + std::to_string(index);
  while (taken.contains(key)) key += "_";
  return key;
}

}  // namespace

// {"a":null,"b":[null,{"c":null}]} becomes {"b":[null,{}]}.
nlohmann::json withoutNulls(const nlohmann::json& value) {
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : value) out.push_back(withoutNulls(element));
    return out;
  }
  if (!value.is_object()) return value;
  nlohmann::json out = nlohmann::json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it->is_null()) continue;
    out[it.key()] = withoutNulls(*it);
  }
  return out;
}

nlohmann::json publishedField(const nlohmann::json& field) {
  if (!field.is_object()) return field;
  nlohmann::json out = withoutNulls(field);
  auto cars = field.find("cars");
  if (cars == field.end() || !cars->is_array()) return out;
  nlohmann::json keyed = nlohmann::json::object();
  nlohmann::json order = nlohmann::json::array();
  std::size_t index = 0;
  for (const auto& car : *cars) {
    std::string key = carKey(car, index++, keyed);
    keyed[key] = withoutNulls(car);
    order.push_back(key);
  }
  out["cars"] = std::move(keyed);
  out[kOrderKey] = std::move(order);
  return out;
}

nlohmann::json apiField(const nlohmann::json& published) {
  if (!published.is_object()) return published;
  nlohmann::json out = published;
  auto order = published.find(kOrderKey);
  auto cars = published.find("cars");
  if (order == published.end() || cars == published.end() || !order->is_array() || !cars->is_object()) {
    return withoutNulls(out);
  }
  nlohmann::json list = nlohmann::json::array();
  // The order list decides: a key without a car is skipped, and a car the list does not name is
  // left out.
  for (const auto& key : *order) {
    if (!key.is_string()) continue;
    auto car = cars->find(key.get<std::string>());
    if (car != cars->end()) list.push_back(*car);
  }
  out.erase(kOrderKey);
  out["cars"] = std::move(list);
  return withoutNulls(out);
}

// From {"a":1,"b":{"c":2,"d":3}} to {"b":{"c":2,"d":4}} the patch is {"a":null,"b":{"d":4}}. Only
// two objects are compared member by member; other changed values, arrays included, go in whole.
nlohmann::json mergeDiff(const nlohmann::json& from, const nlohmann::json& to) {
  if (!from.is_object() || !to.is_object()) return to;
  nlohmann::json patch = nlohmann::json::object();
  for (auto it = from.begin(); it != from.end(); ++it) {
    if (!to.contains(it.key())) patch[it.key()] = nullptr;
  }
  for (auto it = to.begin(); it != to.end(); ++it) {
    auto old = from.find(it.key());
    if (old == from.end()) {
      patch[it.key()] = *it;
    } else if (*old != *it) {
      patch[it.key()] = old->is_object() && it->is_object() ? mergeDiff(*old, *it) : *it;
    }
  }
  return patch;
}

void applyMergePatch(nlohmann::json& target, const nlohmann::json& patch) {
  if (!patch.is_object()) {
    target = patch;
    return;
  }
  if (!target.is_object()) target = nlohmann::json::object();
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    if (it->is_null()) {
      target.erase(it.key());
    } else {
      // Indexing creates a missing member as null, which the call then fills or replaces.
      applyMergePatch(target[it.key()], *it);
    }
  }
}

}  // namespace relay
