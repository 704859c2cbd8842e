// The folder and photo a page picks through `PhotoStep`: the allowed folders of the settings, the
// first of them chosen when none is, and a folder change that clears the photo.
import { useEffect, useState } from 'react';
import { useApp } from '../../core/AppProvider';
import type { PhotoStepProps } from './PhotoStep';

export function usePhotoChoice(): { folder: string; photo: string; stepProps: Omit<PhotoStepProps, 'title'> } {
  const { settings, loadSettings } = useApp();
  const folders = settings?.allowed_folders ?? [];
  const [folder, setFolder] = useState('');
  const [photo, setPhoto] = useState('');
  const first = folders[0] ?? '';
  useEffect(() => {
    if (!folder && first) setFolder(first);
  }, [folder, first]);
  return {
    folder,
    photo,
    stepProps: {
      folders,
      folder,
      onFolder: (f) => {
        if (f !== folder) setPhoto('');
        setFolder(f);
      },
      photo,
      onPhoto: setPhoto,
      onFoldersChanged: loadSettings,
    },
  };
}
