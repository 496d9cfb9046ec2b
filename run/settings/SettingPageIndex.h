#pragma once
// Page indexes of the setting page control, as the window's rules number
// them.
inline constexpr int kMainPage = 0, kTestItemsPage = 2, kDevicePage = 3, kSysFwPage = 4, kSortPage = 5,
                     kSortResultPage = 6, kRdPage = 7, kIdentifyPage = 8;
