#include "filing/image_way.h"

namespace marvessa {

ImageStep NextImageStep(ImageState state, ImageEvent event, bool search) {
    using S = ImageState;
    using E = ImageEvent;
    using C = FileCall;
    const ImageStep stay{state, C::None, false};
    switch (state) {
        case S::Exported:
            switch (event) {
                case E::PassReached: return {S::Exported, C::File};
                case E::FiledNow: return {S::Filed, C::MarkFiled};
                // Kept back, and so are the images after it.
                case E::FilingFailed: return {S::Exported, C::KeepBack, true};
                case E::PassStopped: return {S::Exported, C::KeepBack};
                case E::CallDone: return {S::Waiting, C::None};
                // It stays under its working name, this run's own, for the next pass.
                case E::CallRefused: return stay;
                case E::NameGone: return {S::Elsewhere, C::None};
                default: return stay;
            }
        case S::Astray:
            switch (event) {
                case E::PassReached: return {S::Astray, C::MoveIn};
                case E::PassStopped: return {S::Astray, C::KeepBack};
                // It waits kept back now, and is claimed and filed as any waiting image is.
                case E::CallDone: return {S::Waiting, C::Claim};
                // It stays where it is, this run's own, and those taken later wait behind it.
                case E::CallRefused: return {S::Astray, C::None, true};
                case E::NameGone: return {S::Elsewhere, C::None};
                default: return stay;
            }
        case S::Waiting:
            switch (event) {
                case E::PassReached: return {S::Waiting, C::Claim};
                case E::CallDone: return {S::Claimed, C::CheckWhole};
                case E::CallRefused: return {S::Waiting, C::None, true};
                // Another copy claimed it: it files it now, and those taken later wait behind it.
                case E::NameGone: return {S::Elsewhere, C::None, true};
                default: return stay;
            }
        case S::Claimed:
            switch (event) {
                // This run's claim that could not be given back: a later pass goes on with it in
                // its place, as it would with the waiting image.
                case E::PassReached: return {S::Claimed, C::CheckWhole};
                case E::FoundWhole: return {S::Whole, search ? C::SearchFiledCopy : C::File};
                case E::FoundNotWhole: return {S::SetAside, C::SetAside};
                case E::Unreadable: return {S::Claimed, C::GiveBack, true};
                case E::CallDone: return {S::Waiting, C::None};  // given back
                // It stays claimed: this run's next pass takes it up again, or the next run gives
                // it back once this one has ended.
                case E::CallRefused: return stay;
                case E::NameGone: return {S::Elsewhere, C::None};
                default: return stay;
            }
        case S::Whole:
            switch (event) {
                case E::CopyFound:
                case E::FiledNow: return {S::Filed, C::MarkFiled};
                case E::NoCopyFound: return {S::Whole, C::File};
                // Whether it lies filed cannot be told now: not filed again, tried later.
                case E::Unreadable: return {S::Claimed, C::GiveBack, true};
                case E::FilingFailed: return {S::Claimed, C::GiveBack, true};
                case E::NameGone: return {S::Elsewhere, C::None};
                default: return stay;
            }
        case S::Filed:
            switch (event) {
                // Told whether or not the mark could be made: the image lies filed.
                case E::CallDone:
                case E::CallRefused: return {S::Filed, C::TellHost};
                case E::HostTold: return {S::Told, C::Record};
                // Left as it is: the next run for its patient folder finds it filed and tells.
                case E::HostNotTold: return stay;
                case E::NameGone: return {S::Elsewhere, C::None};
                default: return stay;
            }
        case S::Told:
            switch (event) {
                case E::CallDone:
                case E::NameGone: return {S::Done, C::None};
                // Tried again at the next pass; a run that ends first leaves it to be told again.
                case E::CallRefused: return stay;
                default: return stay;
            }
        case S::SetAside:
            switch (event) {
                case E::CallDone: return stay;
                // Still claimed: given back, checked again at the next pass.
                case E::CallRefused: return {S::Claimed, C::GiveBack};
                default: return stay;
            }
        case S::Done:
        case S::Elsewhere: return stay;
    }
    return stay;
}

std::wstring_view ImageStateName(ImageState state) {
    switch (state) {
        case ImageState::Exported: return L"Exported";
        case ImageState::Astray: return L"Astray";
        case ImageState::Waiting: return L"Waiting";
        case ImageState::Claimed: return L"Claimed";
        case ImageState::Whole: return L"Whole";
        case ImageState::Filed: return L"Filed";
        case ImageState::Told: return L"Told";
        case ImageState::Done: return L"Done";
        case ImageState::SetAside: return L"SetAside";
        case ImageState::Elsewhere: return L"Elsewhere";
    }
    return L"?";
}

std::wstring_view ImageEventName(ImageEvent event) {
    switch (event) {
        case ImageEvent::PassReached: return L"PassReached";
        case ImageEvent::PassStopped: return L"PassStopped";
        case ImageEvent::CallDone: return L"CallDone";
        case ImageEvent::CallRefused: return L"CallRefused";
        case ImageEvent::NameGone: return L"NameGone";
        case ImageEvent::FoundWhole: return L"FoundWhole";
        case ImageEvent::FoundNotWhole: return L"FoundNotWhole";
        case ImageEvent::Unreadable: return L"Unreadable";
        case ImageEvent::CopyFound: return L"CopyFound";
        case ImageEvent::NoCopyFound: return L"NoCopyFound";
        case ImageEvent::FiledNow: return L"FiledNow";
        case ImageEvent::FilingFailed: return L"FilingFailed";
        case ImageEvent::HostTold: return L"HostTold";
        case ImageEvent::HostNotTold: return L"HostNotTold";
    }
    return L"?";
}

}  // namespace marvessa
