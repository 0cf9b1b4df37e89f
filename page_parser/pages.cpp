#include "page_parser/pages.h"
