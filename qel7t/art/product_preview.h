#pragma once
// The product's editor as a user sees it, for people to judge: the state the plug-in
// builds, drawn through the editor view, with a fake engine feeding a saw to the scopes
// and levels to every meter.

#include <filesystem>

namespace qel7t::preview {

// Writes into `dir`, at zoom 1 and 2: product_page{0,1,2} at the defaults and
// product_page{0,1,2}_dimmed (Layer 2 off, Cross Mod at Sync on both layers),
// product_tip_cutoff and product_tip_pan (tooltips), product_copy (the copy dialog) and
// product_matrix (the layer 1 matrix); and product_page0_zoom2_backing2.
void draw_product(const std::filesystem::path& dir);

// Writes into `dir`, at zoom 1 and 2, the preset browser over the faceplate with user
// folders, "Pads" shown and "Slow Tide" loaded: browser_hover (a user preset hovered),
// browser_search ("pad" typed), browser_drag (a preset dragged over a folder),
// browser_menu (a preset's menu) and browser_save_as (the save dialog).
void draw_browser(const std::filesystem::path& dir);

}  // namespace qel7t::preview
