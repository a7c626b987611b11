/*
 * Plain constant data for the template face; nothing here runs. Left and right mean the sides of
 * the picture, so the left tables hold the smaller x values. The entry order is the contract:
 * points may be moved, but not swapped, added or dropped on their own.
 */
#include "editsdk/makeuplab/MakeUpTemplate.h"

namespace QVMakeUpLab {

const cv::Point_<float> std_eye_right_features[9] = {{660, 617}, {617, 635}, {635, 611}, {663, 598}, {693, 602},
                                                     {719, 619}, {696, 631}, {668, 639}, {640, 639}};
const cv::Point_<float> std_eye_left_features[9] = {{431, 618}, {483, 635}, {461, 611}, {429, 599}, {397, 604},
                                                    {373, 621}, {395, 631}, {424, 641}, {455, 639}};
// Entry 0 is the left mouth corner and entry 6 the right one. Entries 1 to 5 follow the bottom
// edge of the lower lip, 7 to 9 return along its top edge.
const cv::Point_<int> std_lips_down_features[10] = {{459, 870}, {482, 900}, {512, 924}, {551, 934}, {597, 921},
                                                    {623, 894}, {644, 865}, {601, 887}, {554, 895}, {504, 890}};
// Shares entries 0 and 6 with the lower lip, so both outlines close at the same mouth corners.
const cv::Point_<int> std_lips_up_features[10] = {{459, 870}, {494, 858}, {531, 850}, {553, 854}, {575, 849},
                                                  {611, 854}, {644, 865}, {598, 867}, {552, 870}, {506, 870}};
// Runs from the inner end along the upper edge to the tip at entry 4, then back along the lower
// edge.
const cv::Point_<int> std_brows_left_features[9] = {{501, 532}, {461, 524}, {415, 515}, {369, 520}, {329, 551},
                                                    {370, 546}, {413, 549}, {452, 552}, {502, 562}};
const cv::Point_<int> std_brows_right_features[9] = {{595, 541}, {635, 524}, {682, 519}, {727, 521}, {762, 547},
                                                     {724, 546}, {683, 546}, {641, 552}, {598, 563}};
const cv::Point_<int> std_nose_left_features[3] = {{512, 638}, {498, 737}, {483, 778}};
// Entry 2 is not the mirror of the left table's: the materials were drawn so.
const cv::Point_<int> std_nose_right_features[3] = {{583, 637}, {605, 734}, {720, 774}};
const cv::Point_<int> std_nose_middle_features[4] = {{549, 619}, {550, 669}, {552, 717}, {555, 762}};
const cv::Point_<int> std_nose_down_features[5] = {{507, 793}, {529, 798}, {555, 803}, {579, 795}, {599, 790}};
// From top to bottom; x moves inward as y grows.
const cv::Point_<int> std_face_left_sparse_features[5] = {{287, 635}, {305, 725}, {332, 823}, {360, 885}, {380, 914}};
const cv::Point_<int> std_face_right_sparse_features[5] = {{802, 618}, {794, 718}, {769, 815}, {741, 875}, {727, 904}};

}  // namespace QVMakeUpLab
