#pragma once
namespace page_parser {}
