/*
 * Keeps objects alive across scene loads: the first two components mark their own object, the
 * third marks the music player it finds by tag.
 */
#include "frame/survivors.h"

#include "platform/audio/audio_clip.h"
#include "platform/core/world.h"
#include "platform/scene/scene.h"

namespace tc::game {

void DontDestroy::Awake() {
    SceneManager::DontDestroyOnLoad(gameObject());
    // The search counts this object too, so 1 means it is alone.
    if (World::Get().FindObjectsOfType<DontDestroy>().size() >= 2) Destroy(gameObject());
}

void DontDestroyOnLoad::Awake() { SceneManager::DontDestroyOnLoad(gameObject()); }

void Audiosceneload::Start() {
    musicPlayer = GameObject::FindWithTag("Steve");
    GameObject* music = musicPlayer.get();
    if (!music) return;
    if (AudioSource* s = music->GetComponent<AudioSource>()) {
        // A track that is already set is not set again, but Play runs either way.
        if (clip && s->clip() != clip) s->setClip(clip);
        s->Play();
    }
    SceneManager::DontDestroyOnLoad(music);
}

TC_REGISTER(DontDestroy, "DontDestroy") {}
TC_REGISTER(DontDestroyOnLoad, "DontDestroyOnLoad") {}
TC_REGISTER(Audiosceneload, "Audiosceneload") {
    t.field("clip", &Audiosceneload::clip);
    t.findsTag("Steve");
}

}  // namespace tc::game
